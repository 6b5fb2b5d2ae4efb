#include "platform/window/notifications_qt.h"

#include <QMetaObject>
#include <QThread>

namespace platform {

void NotificationReceiver::DeliverNext() { target_.DeliverNext(); }

QtNotificationTarget::QtNotificationTarget(Handler handler)
    : handler_(std::move(handler)), receiver_(std::make_unique<NotificationReceiver>(*this)) {}

// Destroying the receiver discards wake-ups that never ran.
QtNotificationTarget::~QtNotificationTarget() { Drop(); }

void QtNotificationTarget::Drop() {
  {
    std::lock_guard lock(mutex_);
    dropped_ = true;
    waiting_.clear();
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
  std::unique_lock lock(mutex_);
  if (dropped_) return;
  waiting_.push_back(delivery);
  // One wake-up per notification: each runs the oldest one still waiting, so they are
  // handled in the order sent, also when a handler's modal box runs the next wake-up inside.
  QMetaObject::invokeMethod(receiver_.get(), "DeliverNext", Qt::QueuedConnection);
  handled_.wait(lock, [&] { return delivery->done || dropped_; });
}

void QtNotificationTarget::DeliverNext() {
  std::shared_ptr<Delivery> delivery;
  {
    std::lock_guard lock(mutex_);
    if (dropped_ || waiting_.empty()) return;
    delivery = std::move(waiting_.front());
    waiting_.pop_front();
  }
  // The sender is released however the handler ends.
  struct Release {
    QtNotificationTarget& target;
    Delivery& delivery;
    ~Release() { target.Finish(delivery); }
  } release{*this, *delivery};
  handler_(delivery->notification);
}

void QtNotificationTarget::Finish(Delivery& delivery) {
  {
    std::lock_guard lock(mutex_);
    delivery.done = true;
  }
  handled_.notify_all();
}

}  // namespace platform
