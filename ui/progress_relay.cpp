/*
 * Queues events under a mutex and calls wake_ after releasing it, so the callback may itself call
 * Take() without deadlock. Events pushed between a wake and the next Take() join the same batch.
 */
#include "ui/progress_relay.h"

namespace ui {

void ProgressRelay::Push(Event event) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    // Only the last entry is replaced: Begin, Work 10, Work 20, End leaves Begin, Work 20, End.
    if (event.kind == Event::Work && !queue_.empty() && queue_.back().kind == Event::Work) {
      queue_.back() = event;
    } else {
      queue_.push_back(event);
    }
    if (!wakePending_) {
      // A count alone may wait for the next turn: a later count or the End takes it along.
      const auto now = clock_();
      if (event.kind != Event::Work || now - lastWake_ >= kWorkInterval) {
        wakePending_ = wake = true;
        lastWake_ = now;
      }
    }
  }
  if (wake && wake_) wake_();
}

void ProgressRelay::WorkTick() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (!wakePending_ && !queue_.empty()) {
      const auto now = clock_();
      if (now - lastWake_ >= kWorkInterval) {
        wakePending_ = wake = true;
        lastWake_ = now;
      }
    }
  }
  if (wake && wake_) wake_();
}

std::vector<ProgressRelay::Event> ProgressRelay::Take() {
  std::lock_guard lock(mutex_);
  std::vector<Event> events;
  events.swap(queue_);
  // Cleared under the same lock as the swap, so a later event can wake the window again.
  wakePending_ = false;
  return events;
}

}  // namespace ui
