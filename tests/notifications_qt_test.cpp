// ctest-labels: threaded
// Worker notifications reach the window's thread, hold their sender until handled, keep
// arriving inside a nested event loop (a modal box), and stop holding anyone once dropped.
#include "platform/window/notifications_qt.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

#include "support/wait_qt.h"

namespace {

platform::Notification Make(unsigned number, std::string text = {}) {
  platform::Notification notification;
  notification.number = number;
  notification.text = std::move(text);
  return notification;
}

TEST(QtNotificationTarget, RunsTheHandlerOnTheWindowThreadAndHoldsTheSenderUntilItReturns) {
  QThread* const windowThread = QThread::currentThread();
  std::atomic<bool> handled{false};
  std::atomic<bool> sendReturned{false};
  std::atomic<bool> handlerSawSenderWaiting{false};
  platform::QtNotificationTarget target([&](const platform::Notification& notification) {
    EXPECT_EQ(QThread::currentThread(), windowThread);
    EXPECT_EQ(notification.number, 401u);
    EXPECT_EQ(notification.text, "detail");
    handlerSawSenderWaiting = !sendReturned;
    handled = true;
  });

  std::thread worker([&] {
    target.Send(Make(401, "detail"));
    sendReturned = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return sendReturned.load(); }));
  worker.join();
  EXPECT_TRUE(handled);
  EXPECT_TRUE(handlerSawSenderWaiting);
}

TEST(QtNotificationTarget, HandlesASecondSenderInsideTheFirstHandlersNestedLoop) {
  std::vector<unsigned> order;
  std::atomic<bool> secondReturned{false};
  std::thread second;
  platform::QtNotificationTarget target([&](const platform::Notification& notification) {
    order.push_back(notification.number);
    if (notification.number == 406) {
      // As with a modal box: while this handler waits in a loop of its own, another worker
      // reports and gets its answer there.
      second = std::thread([&] {
        target.Send(Make(405));
        secondReturned = true;
      });
      EXPECT_TRUE(WaitUntil([&] { return secondReturned.load(); }));
    }
  });

  std::atomic<bool> firstReturned{false};
  std::thread first([&] {
    target.Send(Make(406));
    firstReturned = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return firstReturned.load(); }));
  first.join();
  second.join();
  EXPECT_EQ(order, (std::vector<unsigned>{406, 405}));
}

// Takes the target's wake-ups out of the window thread's event queue before they run, so that
// the loop can turn without handling a notification.
class WakeUpCatcher : public QObject {
 public:
  WakeUpCatcher() { QCoreApplication::instance()->installEventFilter(this); }
  ~WakeUpCatcher() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool Caught() const { return caught_; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MetaCall || !watched->inherits("platform::NotificationReceiver")) {
      return false;
    }
    caught_ = true;
    return true;
  }

 private:
  bool caught_ = false;
};

TEST(QtNotificationTarget, DropReleasesAWaitingSenderAndLaterSendsDoNotBlock) {
  std::atomic<int> handled{0};
  platform::QtNotificationTarget target([&](const platform::Notification&) { ++handled; });

  // The window's thread never delivers it, as when it is joining its workers.
  std::atomic<bool> released{false};
  std::thread waiting([&] {
    target.Send(Make(403));
    released = true;
  });
  {
    // The sender posts its wake-up under the target's lock and lets go of the lock only in
    // its wait, so once the wake-up has arrived, Drop() finds the sender waiting.
    WakeUpCatcher catcher;
    EXPECT_TRUE(WaitUntil([&] { return catcher.Caught(); }));
  }
  target.Drop();
  waiting.join();
  EXPECT_TRUE(released);
  std::thread late([&] { target.Send(Make(402)); });
  late.join();
  QCoreApplication::processEvents();  // the delivery posted before the drop runs nothing
  EXPECT_EQ(handled, 0);
  EXPECT_TRUE(target.Dropped());
}

TEST(QtNotificationTarget, SendFromTheWindowThreadCallsTheHandlerDirectly) {
  int handled = 0;
  platform::QtNotificationTarget target([&](const platform::Notification&) { ++handled; });
  target.Send(Make(403));
  EXPECT_EQ(handled, 1);
  target.Drop();
  target.Send(Make(403));
  EXPECT_EQ(handled, 1);
}

}  // namespace
