#pragma once
// Carries the download's work events from its thread to the window's thread, in the order
// raised. Consecutive Work events are folded into the latest one, so tens of thousands of
// events a second cost the window one wake-up per turn of its event loop, not one each.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/http.h"

class ProgressRelay : public platform::HttpWorkEvents {
 public:
  struct Event {
    enum Kind { Begin, Work, End } kind;
    std::int64_t value;  // total for Begin, running count for Work, 0 for End
    bool operator==(const Event&) const = default;
  };

  // wake is called, from the raising thread, when the queue goes from empty to non-empty;
  // the window then calls Take() on its own thread.
  explicit ProgressRelay(std::function<void()> wake) : wake_(std::move(wake)) {}

  void WorkBegin(std::int64_t total) override { Push({Event::Begin, total}); }
  void Work(std::int64_t count) override { Push({Event::Work, count}); }
  void WorkEnd() override { Push({Event::End, 0}); }

  std::vector<Event> Take();

 private:
  void Push(Event event);

  std::function<void()> wake_;
  std::mutex mutex_;
  std::vector<Event> queue_;
};
