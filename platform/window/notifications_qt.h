#pragma once
// Delivers worker notifications to a window on the window's thread. Send blocks the worker
// until the window's handler has returned, so a worker sees its reports handled in order and
// a modal box opened by a handler holds the worker until the player closes it.
//
// The wait can be cancelled: once Drop() has been called (the window is closing), a waiting
// Send returns at once and later ones are dropped without blocking. Qt's own blocking
// connection cannot do that: a worker already waiting in it while the window's thread joins
// that worker would wait forever.
//
// Notifications travel through a queue of our own under a standard mutex; Qt's event queue
// only carries a wake-up by name, with no data of ours in it. So every hand-over between the
// threads is one that ThreadSanitizer can follow, although Qt itself is built without it.
#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/window/notifications.h"

namespace platform {

class QtNotificationTarget;

// Lives on the window's thread; the queued wake-ups are calls of its slot.
class NotificationReceiver : public QObject {
  Q_OBJECT

 public:
  explicit NotificationReceiver(QtNotificationTarget& target) : target_(target) {}

 public slots:
  void DeliverNext();

 private:
  QtNotificationTarget& target_;
};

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
  friend class NotificationReceiver;
  struct Delivery {
    Notification notification;
    bool done = false;
  };
  // On the window's thread: handles the oldest waiting notification, if any.
  void DeliverNext();
  void Finish(Delivery& delivery);

  Handler handler_;
  std::unique_ptr<NotificationReceiver> receiver_;
  mutable std::mutex mutex_;
  std::condition_variable handled_;
  std::deque<std::shared_ptr<Delivery>> waiting_;
  bool dropped_ = false;
};

}  // namespace platform
