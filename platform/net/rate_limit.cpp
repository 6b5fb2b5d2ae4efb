#include "platform/net/rate_limit.h"

#include <algorithm>

namespace platform {

namespace {

// A line left idle may make up for it with a short burst, no more: a player who chose 1 MB/s
// should not see 10 MB arrive at once after a pause of a few seconds.
constexpr std::chrono::milliseconds kBurst{250};
// How often a wait looks at its stop flag, which no one signals.
constexpr std::chrono::milliseconds kStopCheck{100};

}  // namespace

RateLimit& RateLimit::Downloads() {
  static RateLimit limit;
  return limit;
}

void RateLimit::SetBytesPerSecond(std::int64_t bytesPerSecond) {
  {
    std::lock_guard lock(mutex_);
    bytesPerSecond_ = std::max<std::int64_t>(bytesPerSecond, 0);
    ++generation_;
    due_ = Clock::time_point{};
  }
  changed_.notify_all();
}

std::int64_t RateLimit::BytesPerSecond() const {
  std::lock_guard lock(mutex_);
  return bytesPerSecond_;
}

bool RateLimit::Take(std::size_t bytes, const std::atomic<bool>& stop) {
  std::unique_lock lock(mutex_);
  if (bytesPerSecond_ <= 0 || bytes == 0) return !stop;
  const Clock::time_point now = Clock::now();
  due_ = std::max(due_, now - kBurst) +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
             static_cast<double>(bytes) / static_cast<double>(bytesPerSecond_)));
  const Clock::time_point due = due_;
  const std::uint64_t generation = generation_;
  while (Clock::now() < due) {
    if (stop) return false;
    changed_.wait_until(lock, std::min(due, Clock::now() + kStopCheck));
    if (generation_ != generation) break;
  }
  return !stop;
}

}  // namespace platform
