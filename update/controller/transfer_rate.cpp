#include "update/controller/transfer_rate.h"

#include <cmath>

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
  std::string text;
  if (bytesPerSecond < kMiB) {
    text = std::to_string(std::llround(bytesPerSecond / 1024.0)) + " КБ/с";
  } else if (bytesPerSecond < 100 * kMiB) {
    const long long tenths = std::llround(bytesPerSecond / kMiB * 10.0);
    text = std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " МБ/с";
  } else {
    text = std::to_string(std::llround(bytesPerSecond / kMiB)) + " МБ/с";
  }
  if (left <= 0 || bytesPerSecond < 1.0) return text;
  const double seconds = static_cast<double>(left) / bytesPerSecond;
  // Past a few days the number means nothing to the player; the speed alone says enough.
  if (seconds > 99 * 3600.0) return text;
  const auto whole = static_cast<long long>(std::ceil(seconds));
  text += ", осталось ";
  if (whole < 60) return text + std::to_string(whole) + " с";
  const long long minutes = (whole + 59) / 60;
  if (minutes < 60) return text + std::to_string(minutes) + " мин";
  text += std::to_string(minutes / 60) + " ч";
  if (minutes % 60 != 0) text += " " + std::to_string(minutes % 60) + " мин";
  return text;
}

}  // namespace update
