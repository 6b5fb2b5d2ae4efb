/*
 * Decides from the caller's times alone; a refused link leaves the press in place for a later one.
 */
#include "ui/news/outgoing_links.h"

namespace ui {

OutgoingLinks::Verdict OutgoingLinks::Admit(Clock::time_point at, bool needsPress) {
  // A press exactly 1000 ms old still counts; one later than the link does not.
  if (needsPress && (!pressedAt_ || at - *pressedAt_ > kPressCounts || at < *pressedAt_)) {
    return Verdict::NotPressed;
  }
  if (sentAt_ && at - *sentAt_ < kSpacing) return Verdict::TooSoon;
  sentAt_ = at;
  pressedAt_.reset();
  return Verdict::Send;
}

bool LogLineBudget::Take(OutgoingLinks::Clock::time_point at) {
  // The second runs from the line that opened it, not from fixed ticks.
  if (!second_ || at - *second_ >= std::chrono::seconds(1)) {
    second_ = at;
    written_ = 0;
  }
  if (written_ >= kLinesPerSecond) {
    ++leftOut_;
    return false;
  }
  ++written_;
  return true;
}

std::size_t LogLineBudget::TakeLeftOut() {
  const std::size_t count = leftOut_;
  leftOut_ = 0;
  return count;
}

}  // namespace ui
