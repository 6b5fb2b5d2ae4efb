#pragma once
// Delivers worker notifications to a window on the window's thread. Send blocks the worker
// until the window's handler has returned, so a worker sees its reports handled in order and
// a modal box opened by a handler holds the worker until the player closes it.
//
// The wait can be cancelled: once Drop() has been called (the window is closing), a waiting
// Send returns at once and later ones are dropped without blocking. Qt's own blocking
// connection cannot do that: a worker already waiting in it while the window's thread joins
// that worker would wait forever.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/notifications.h"

class QObject;

namespace platform {

class QtNotificationTarget : public NotificationTarget {
 public:
  using Handler = std::function<void(const Notification&)>;

  // Created on the window's thread; handler runs there.
  explicit QtNotificationTarget(Handler handler);
  ~QtNotificationTarget() override;  // drops; only after every sender has finished
  QtNotificationTarget(const QtNotificationTarget&) = delete;
  QtNotificationTarget& operator=(const QtNotificationTarget&) = delete;

  // From any thread. From the window's own thread the handler is called directly.
  void Send(const Notification& notification) override;

  // From the window's thread, before the workers are joined: releases every waiting sender
  // and turns every later Send into a no-op.
  void Drop();
  bool Dropped() const;

 private:
  struct Delivery;
  void Deliver(const std::shared_ptr<Delivery>& delivery);

  Handler handler_;
  std::unique_ptr<QObject> receiver_;  // lives on the window's thread; queued calls target it
  mutable std::mutex mutex_;
  std::condition_variable handled_;
  bool dropped_ = false;
};

}  // namespace platform
