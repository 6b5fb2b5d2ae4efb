#pragma once
// Cross-thread notifications from a worker to the window. Send runs the window's handler on
// the window's thread and returns when it has finished, also while a modal box is open there.
// After the window is gone a send is dropped and does not block.
#include <cstdint>
#include <string>
#include <utility>

namespace platform {

struct Notification {
  unsigned number = 0;
  std::intptr_t wParam = 0;
  std::intptr_t lParam = 0;
  // A worker's result that travels with the notification (the error detail or the download
  // error text), so that no launcher state is written from the worker's thread.
  std::string text;
};

class NotificationTarget {
 public:
  virtual ~NotificationTarget() = default;
  virtual void Send(const Notification& notification) = 0;
};

// Sends from a worker's thread, which has nobody above it to hand a failure to: an exception
// leaving it would end the whole launcher, so a send that fails is dropped like a send to a
// closed window.
inline void SendQuietly(NotificationTarget& target, unsigned number, std::string text = {}) {
  try {
    Notification notification;
    notification.number = number;
    notification.text = std::move(text);
    target.Send(notification);
  } catch (...) {
  }
}

}  // namespace platform
