#pragma once
// How fast a download goes and how long it has left, as the status line tells the player:
// "4,2 МБ/с, осталось 3 мин". The speed is averaged over the last few seconds, so that one
// slow moment does not swing the time left, yet a change of the speed limit shows soon.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace update {

class TransferRate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kWindow{5};

  // A new reading begins (a new host, a resumed part): what came before says nothing of it.
  void Begin() { samples_.clear(); }
  // The reading's running count at `now`.
  void Add(std::int64_t count, Clock::time_point now);
  // Bytes a second over the window; none until the samples span a second.
  std::optional<double> BytesPerSecond() const;

 private:
  std::deque<std::pair<Clock::time_point, std::int64_t>> samples_;
};

// "850 КБ/с", "4,2 МБ/с" or "120 МБ/с", and ", осталось ..." when `left` bytes are known
// (more than none): "осталось 45 с", "осталось 3 мин", "осталось 1 ч 20 мин" (rounded up).
std::string RateText(double bytesPerSecond, std::int64_t left);

}  // namespace update
