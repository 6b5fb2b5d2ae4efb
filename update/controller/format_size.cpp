#include "update/controller/format_size.h"

#include <string_view>

#include "platform/text/locale.h"
#include "platform/text/translate.h"

namespace update {

namespace {

// Every size is a fraction of 1024 or 1024 × 1024, so the rounding is done on integers:
// a binary double would turn 0.625 into 0.62 and show "0.62 kB" instead of "0.63 kB".

// numerator / denominator, rounded half up to a whole number of hundredths (both positive).
std::int64_t HundredthsHalfUp(std::int64_t numerator, std::int64_t denominator) {
  return (numerator * 200 + denominator) / (denominator * 2);
}

std::string GroupedDigits(std::int64_t whole, std::string_view separator) {
  std::string digits = std::to_string(whole);
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3 * separator.size());
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += separator;
    grouped += digits[i];
  }
  return grouped;
}

// A count of hundredths as "1,024.00": grouped whole part, the locale's decimal separator and
// exactly two decimals.
std::string Number(std::int64_t hundredths) {
  const platform::NumberFormat& format = platform::UserNumberFormat();
  std::string text = GroupedDigits(hundredths / 100, format.thousandsSeparator);
  text += format.decimalSeparator;
  text += static_cast<char>('0' + hundredths % 100 / 10);
  text += static_cast<char>('0' + hundredths % 10);
  return text;
}

// The unit is part of a catalogue text: a language may write it otherwise, or before the number.
std::string Bytes(const std::string& number) {
  return platform::Arg(platform::Tr("FormatSize", "%1 B"), {number});
}
std::string Kilobytes(const std::string& number) {
  return platform::Arg(platform::Tr("FormatSize", "%1 kB"), {number});
}
std::string Megabytes(const std::string& number) {
  return platform::Arg(platform::Tr("FormatSize", "%1 MB"), {number});
}
std::string Gigabytes(const std::string& number) {
  return platform::Arg(platform::Tr("FormatSize", "%1 GB"), {number});
}

}  // namespace

std::string FormatSize(std::int64_t n) {
  const std::int64_t kilobytes = n / 1024;
  if (kilobytes <= 0) {
    // Negative counts land here as well and are written as they are.
    if (n < 512) return Bytes(std::to_string(n));
    return Kilobytes(Number(HundredthsHalfUp(n, 1024)));
  }
  const std::int64_t megabytes = kilobytes / 1024;
  if (megabytes <= 0) return Kilobytes(Number(HundredthsHalfUp(n, 1024)));
  const std::int64_t gigabytes = megabytes / 1024;
  if (gigabytes <= 0) return Megabytes(Number(HundredthsHalfUp(kilobytes, 1024)));
  // Two significant digits, rounded half up. Below 10 GB that is tenths, written as
  // hundredths; from 10 GB on it is a whole number of 10^(digits - 2) gigabytes.
  if (gigabytes < 10) return Gigabytes(Number((megabytes * 20 + 1024) / 2048 * 10));
  std::int64_t step = 1;
  for (std::int64_t rest = gigabytes; rest >= 100; rest /= 10) step *= 10;
  const std::int64_t steps = (megabytes * 2 + 1024 * step) / (2048 * step);
  return Gigabytes(Number(steps * step * 100));
}

}  // namespace update
