/*
 * Hands a worker's notification to the receiver's thread as a queued call and keeps the worker
 * waiting on a condition variable. The wait ends when that call has finished or the target is
 * dropped. Both flags change under one mutex, and every waiter is woken after each change.
 */
#include "platform/notifications_qt.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace platform {

// Shared by sender and queued call, since a drop lets the sender leave while the call is still
// queued.
struct QtNotificationTarget::Delivery {
  Notification notification;
  bool done = false;
};

QtNotificationTarget::QtNotificationTarget(Handler handler)
    : handler_(std::move(handler)), receiver_(std::make_unique<QObject>()) {}

// Destroying the receiver discards queued deliveries that never ran.
QtNotificationTarget::~QtNotificationTarget() { Drop(); }

void QtNotificationTarget::Drop() {
  {
    std::lock_guard lock(mutex_);
    dropped_ = true;
  }
  handled_.notify_all();
}

bool QtNotificationTarget::Dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void QtNotificationTarget::Send(const Notification& notification) {
  if (QThread::currentThread() == receiver_->thread()) {
    if (!Dropped()) handler_(notification);
    return;
  }
  auto delivery = std::make_shared<Delivery>();
  delivery->notification = notification;
  // Held from the check until the wait releases it, so neither a drop nor a finished delivery can
  // slip by unnoticed.
  std::unique_lock lock(mutex_);
  if (dropped_) return;
  QMetaObject::invokeMethod(
      receiver_.get(), [this, delivery] { Deliver(delivery); }, Qt::QueuedConnection);
  handled_.wait(lock, [&] { return delivery->done || dropped_; });
}

void QtNotificationTarget::Deliver(const std::shared_ptr<Delivery>& delivery) {
  // The sender is released however the handler ends.
  struct Release {
    QtNotificationTarget& target;
    Delivery& delivery;
    ~Release() {
      {
        std::lock_guard lock(target.mutex_);
        delivery.done = true;
      }
      target.handled_.notify_all();
    }
  } release{*this, *delivery};
  if (!Dropped()) handler_(delivery->notification);
}

}  // namespace platform
