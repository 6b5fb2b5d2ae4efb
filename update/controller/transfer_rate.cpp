#include "update/controller/transfer_rate.h"

#include <cmath>

#include "platform/text/translate.h"

namespace update {

void TransferRate::Add(std::int64_t count, Clock::time_point now) {
  samples_.emplace_back(now, count);
  // Keep one sample older than the window, so the window is always spanned once it can be.
  while (samples_.size() > 2 && now - samples_[1].first >= kWindow) samples_.pop_front();
}

std::optional<double> TransferRate::BytesPerSecond() const {
  if (samples_.size() < 2) return std::nullopt;
  const double seconds =
      std::chrono::duration<double>(samples_.back().first - samples_.front().first).count();
  if (seconds < 1.0) return std::nullopt;
  const std::int64_t bytes = samples_.back().second - samples_.front().second;
  return bytes > 0 ? static_cast<double>(bytes) / seconds : 0.0;
}

std::string RateText(double bytesPerSecond, std::int64_t left) {
  constexpr double kMiB = 1024.0 * 1024.0;
  std::string speed;
  if (bytesPerSecond < kMiB) {
    speed = platform::Arg(platform::Tr("TransferRate", "%1 КБ/с"),
                          {std::to_string(std::llround(bytesPerSecond / 1024.0))});
  } else if (bytesPerSecond < 100 * kMiB) {
    // The decimal comma is the language's: the text holds it, between the whole and the tenths.
    const long long tenths = std::llround(bytesPerSecond / kMiB * 10.0);
    //: %1 whole megabytes, %2 tenths: the decimal separator is the language's.
    speed = platform::Arg(platform::Tr("TransferRate", "%1,%2 МБ/с"),
                          {std::to_string(tenths / 10), std::to_string(tenths % 10)});
  } else {
    speed = platform::Arg(platform::Tr("TransferRate", "%1 МБ/с"),
                          {std::to_string(std::llround(bytesPerSecond / kMiB))});
  }
  if (left <= 0 || bytesPerSecond < 1.0) return speed;
  const double seconds = static_cast<double>(left) / bytesPerSecond;
  // Past a few days the number means nothing to the player; the speed alone says enough.
  if (seconds > 99 * 3600.0) return speed;
  const auto whole = static_cast<long long>(std::ceil(seconds));
  const long long minutes = (whole + 59) / 60;
  std::string time;
  if (whole < 60) {
    time = platform::Arg(platform::Tr("TransferRate", "%1 с"), {std::to_string(whole)});
  } else if (minutes < 60) {
    time = platform::Arg(platform::Tr("TransferRate", "%1 мин"), {std::to_string(minutes)});
  } else if (minutes % 60 == 0) {
    time = platform::Arg(platform::Tr("TransferRate", "%1 ч"), {std::to_string(minutes / 60)});
  } else {
    time = platform::Arg(platform::Tr("TransferRate", "%1 ч %2 мин"),
                         {std::to_string(minutes / 60), std::to_string(minutes % 60)});
  }
  return platform::Arg(platform::Tr("TransferRate", "%1, осталось %2"), {speed, time});
}

}  // namespace update
