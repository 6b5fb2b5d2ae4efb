#pragma once
// A limit on how fast the launcher's downloads take the player's line, shared by every transfer
// that follows it (a patch, the repair's fetches, a next step fetched ahead): together they stay
// under it. The limit can change at any moment and applies at once, also to a transfer in
// progress; 0 is no limit.
//
// Receivers call Take for each block that arrived before passing it on; Take holds the caller
// back until the block fits the rate. The socket is not read meanwhile, so TCP's own flow
// control slows the sender: the line is really left free, not merely the disk.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace platform {

class RateLimit {
 public:
  // The one the launcher's downloads share.
  static RateLimit& Downloads();

  void SetBytesPerSecond(std::int64_t bytesPerSecond);
  std::int64_t BytesPerSecond() const;

  // Waits until `bytes` may pass at the current rate. Returns false, at once, when `stop`
  // becomes true meanwhile. A new rate ends a wait early: what was already received passes,
  // and the next block follows the new rate.
  bool Take(std::size_t bytes, const std::atomic<bool>& stop);

 private:
  using Clock = std::chrono::steady_clock;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t bytesPerSecond_ = 0;
  std::uint64_t generation_ = 0;  // counts changes of the rate
  Clock::time_point due_{};       // when what was taken so far has been paid for
};

}  // namespace platform
