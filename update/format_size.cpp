#include "update/format_size.h"

#include <string_view>

#include "platform/locale.h"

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

}  // namespace

std::string FormatSize(std::int32_t n) {
  const std::int64_t kilobytes = n / 1024;
  if (kilobytes <= 0) {
    // Negative counts land here as well and are written as they are.
    if (n < 512) return std::to_string(n) + " B";
    return Number(HundredthsHalfUp(n, 1024)) + " kB";
  }
  const std::int64_t megabytes = kilobytes / 1024;
  if (megabytes <= 0) return Number(HundredthsHalfUp(n, 1024)) + " kB";
  if (megabytes / 1024 <= 0) return Number(HundredthsHalfUp(kilobytes, 1024)) + " MB";
  // megabytes / 1024 lies in [1, 2) for a 32-bit count, so two significant digits are one
  // decimal: round to tenths half up, then write them as hundredths.
  const std::int64_t tenths = (megabytes * 20 + 1024) / 2048;
  return Number(tenths * 10) + " GB";
}
