#pragma once
// Carries the download's work events from its thread to the window's thread, in the order
// raised. Consecutive Work events are folded into the latest one, and the window is woken for
// a running count at most about 30 times a second: tens of thousands of events a second cost
// it a few redraws, not one each. A count held back goes out with the next event or tick, so
// the last one shows also when the transfer then stalls; Begin and End always wake it at once,
// and no Begin or End is ever lost.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/net/http.h"

namespace ui {

class ProgressRelay : public platform::HttpWorkEvents {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  struct Event {
    enum Kind { Begin, Work, End } kind;
    std::int64_t value;  // total for Begin, running count for Work, 0 for End
    bool operator==(const Event&) const = default;
  };

  // The shortest time between two wake-ups for a running count alone.
  static constexpr std::chrono::milliseconds kWorkInterval{33};

  // wake is called, from the raising thread, when the window has something new to take and
  // has not been woken for it yet; the window then calls Take() on its own thread. The clock
  // is for tests.
  explicit ProgressRelay(std::function<void()> wake, Clock clock = std::chrono::steady_clock::now)
      : wake_(std::move(wake)), clock_(std::move(clock)) {}

  void WorkBegin(std::int64_t total) override { Push({Event::Begin, total}); }
  void Work(std::int64_t count) override { Push({Event::Work, count}); }
  void WorkEnd() override { Push({Event::End, 0}); }
  void WorkTick() override;

  std::vector<Event> Take();

 private:
  void Push(Event event);

  std::function<void()> wake_;
  Clock clock_;
  std::mutex mutex_;
  std::vector<Event> queue_;
  bool wakePending_ = false;  // woken, and Take() has not run since
  std::chrono::steady_clock::time_point lastWake_{};
};

}  // namespace ui
