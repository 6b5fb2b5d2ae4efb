#include "ui/progress_relay.h"

void ProgressRelay::Push(Event event) {
  bool wasEmpty = false;
  {
    std::lock_guard lock(mutex_);
    wasEmpty = queue_.empty();
    if (event.kind == Event::Work && !queue_.empty() && queue_.back().kind == Event::Work) {
      queue_.back() = event;
    } else {
      queue_.push_back(event);
    }
  }
  if (wasEmpty && wake_) wake_();
}

std::vector<ProgressRelay::Event> ProgressRelay::Take() {
  std::lock_guard lock(mutex_);
  std::vector<Event> events;
  events.swap(queue_);
  return events;
}
