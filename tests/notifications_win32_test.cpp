// ctest-labels: threaded
// Worker notifications sent with SendMessageA reach the window's thread in order, with their
// text, hold the sender until handled, are handled inside a nested message loop (what a
// MessageBox runs), and hold nobody once the window is dropped.
#include "platform/window/notifications_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/message_box_recorder.h"

namespace {

using platform::Notification;
using platform::Win32NotificationTarget;

Notification Make(unsigned number, std::intptr_t wParam = 0, std::intptr_t lParam = 0,
                  std::string text = {}) {
  return Notification{number, wParam, lParam, std::move(text)};
}

struct Handled {
  unsigned number;
  std::intptr_t wParam;
  std::intptr_t lParam;
  std::string text;
  DWORD thread;
  int loopDepth;
  bool operator==(const Handled&) const = default;
};

// The window thread's message loop, as the launcher's and MessageBox's are; it returns once
// done() holds. Handlers wake it with a posted message, since a sent message is run inside
// GetMessageA without making it return.
int loopDepth = 0;
void RunLoopUntil(const std::function<bool()>& done) {
  ++loopDepth;
  MSG message;
  while (!done() && GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  --loopDepth;
}

void WakeLoop() { PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0); }

class Recorder {
 public:
  void Record(const Notification& notification) {
    std::lock_guard lock(mutex_);
    handled_.push_back({notification.number, notification.wParam, notification.lParam,
                        notification.text, GetCurrentThreadId(), loopDepth});
  }
  std::vector<Handled> Handled() const {
    std::lock_guard lock(mutex_);
    return handled_;
  }
  std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return handled_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<struct Handled> handled_;
};

TEST(Win32NotificationTarget, DeliversAWorkersNotificationsOnTheWindowThreadInOrder) {
  const DWORD windowThread = GetCurrentThreadId();
  Recorder recorder;
  Win32NotificationTarget target([&](const Notification& notification) {
    recorder.Record(notification);
    WakeLoop();
  });

  // What an install that fails on its third line sends; the text travels with the error.
  const std::vector<Notification> sent = {Make(403, 0, 0), Make(403, 1, 16),
                                          Make(403, 0, 0), Make(403, 0, 1),
                                          Make(403, 0, 2), Make(405, 0, 3, "art\\logo.png"),
                                          Make(402)};
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    for (const Notification& notification : sent) target.Send(notification);
    finished = true;
    PostThreadMessageA(windowThread, WM_NULL, 0, 0);
  });
  RunLoopUntil([&] { return finished.load(); });
  worker.join();

  std::vector<Handled> expected;
  for (const Notification& n : sent) {
    expected.push_back({n.number, n.wParam, n.lParam, n.text, windowThread, 1});
  }
  EXPECT_EQ(recorder.Handled(), expected);
}

TEST(Win32NotificationTarget, HoldsTheSenderUntilTheHandlerHasReturned) {
  std::atomic<bool> sendReturned{false};
  std::atomic<bool> handlerSawSenderWaiting{false};
  std::atomic<bool> handled{false};
  Win32NotificationTarget target([&](const Notification&) {
    // Give a sender that did not wait every chance to run ahead.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    handlerSawSenderWaiting = !sendReturned;
    handled = true;
    WakeLoop();
  });
  std::thread worker([&] {
    target.Send(Make(401));
    sendReturned = true;
  });
  RunLoopUntil([&] { return handled.load(); });
  worker.join();
  EXPECT_TRUE(handlerSawSenderWaiting);
}

TEST(Win32NotificationTarget, HandlesAnotherWorkerInsideTheModalLoopOfAHandler) {
  // A failed download: its error box is open while the install worker reports its error.
  const DWORD windowThread = GetCurrentThreadId();
  Recorder recorder;
  std::atomic<bool> downloadSendReturned{false};
  std::atomic<bool> installFinished{false};
  std::atomic<bool> installReportedWhileBoxOpen{false};
  std::thread install;
  Win32NotificationTarget target([&](const Notification& notification) {
    recorder.Record(notification);
    if (notification.number == 406) {
      install = std::thread([&] {
        target.Send(Make(403, 0, 0));
        target.Send(Make(405, 0, 1, "File not found: patches\\patch_0_84_0.mpq"));
        installReportedWhileBoxOpen = !downloadSendReturned;
        installFinished = true;
        PostThreadMessageA(windowThread, WM_NULL, 0, 0);
      });
      RunLoopUntil([&] { return installFinished.load(); });  // the box's own loop
    }
    WakeLoop();
  });

  std::thread download([&] {
    target.Send(Make(406, 0, 0, "Class: EIdHTTPProtocolException\r\nMessage: HTTP/1.1 404"));
    downloadSendReturned = true;
    PostThreadMessageA(windowThread, WM_NULL, 0, 0);
  });
  RunLoopUntil([&] { return downloadSendReturned.load(); });
  download.join();
  install.join();

  EXPECT_TRUE(installReportedWhileBoxOpen);
  const std::vector<Handled> expected = {
      {406, 0, 0, "Class: EIdHTTPProtocolException\r\nMessage: HTTP/1.1 404", windowThread, 1},
      {403, 0, 0, "", windowThread, 2},
      {405, 0, 1, "File not found: patches\\patch_0_84_0.mpq", windowThread, 2},
  };
  EXPECT_EQ(recorder.Handled(), expected);
}

TEST(Win32NotificationTarget, RunsTheHandlerDirectlyWhenSentFromTheWindowThread) {
  Recorder recorder;
  Win32NotificationTarget target([&](const Notification& n) { recorder.Record(n); });
  target.Send(Make(403, 1, 7, "x"));
  const std::vector<Handled> expected = {{403, 1, 7, "x", GetCurrentThreadId(), 0}};
  EXPECT_EQ(recorder.Handled(), expected);
}

TEST(Win32NotificationTarget, ReportsAFailingHandlerAndReleasesItsSender) {
  MessageBoxRecorder boxes;
  const DWORD windowThread = GetCurrentThreadId();
  Win32NotificationTarget target(
      [&](const Notification&) { throw std::runtime_error("Disk full"); });
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    target.Send(Make(402));
    returned = true;
    PostThreadMessageA(windowThread, WM_NULL, 0, 0);
  });
  RunLoopUntil([&] { return returned.load(); });
  worker.join();
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Disk full."});
}

TEST(Win32NotificationTarget, IgnoresAForeignMessageWithTheSameNumber) {
  Recorder recorder;
  Win32NotificationTarget target([&](const Notification& n) { recorder.Record(n); });
  // Another program can reach the window; its lParam is no notification of ours.
  const DWORD windowThread = GetCurrentThreadId();
  std::atomic<bool> answered{false};
  std::thread stranger([&] {
    SendMessageA(target.WindowHandle(), 403, 0, 0x12345678);
    answered = true;
    PostThreadMessageA(windowThread, WM_NULL, 0, 0);
  });
  RunLoopUntil([&] { return answered.load(); });
  stranger.join();
  EXPECT_EQ(recorder.Count(), 0u);
}

TEST(Win32NotificationTarget, DropReleasesAWaitingSenderAndLaterSendsDoNotBlock) {
  std::atomic<int> handled{0};
  Win32NotificationTarget target([&](const Notification&) { ++handled; });

  // The window's thread does not run its loop again, as when it is about to join its workers.
  std::thread waiting([&] { target.Send(Make(403)); });
  // Wakes once the sender waits in SendMessageA, without running its message.
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 30000, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE),
            WAIT_OBJECT_0);
  target.Drop();
  waiting.join();

  std::thread late([&] { target.Send(Make(402)); });
  late.join();  // no loop runs here: a send that waited would never return
  EXPECT_TRUE(target.Dropped());
  EXPECT_EQ(handled, 0);
}

TEST(Win32NotificationTarget, DropInsideAHandlerLetsThatHandlerFinish) {
  // The window closes while a handler's box is open: that handler still ends normally and
  // its sender returns; a notification sent meanwhile is answered without a handler.
  const DWORD windowThread = GetCurrentThreadId();
  Recorder recorder;
  std::atomic<bool> senderReturned{false};
  std::unique_ptr<Win32NotificationTarget> target;
  target = std::make_unique<Win32NotificationTarget>([&](const Notification& n) {
    recorder.Record(n);
    target->Drop();
    target->Send(Make(402));  // dropped
  });
  std::thread worker([&] {
    target->Send(Make(406));
    senderReturned = true;
    PostThreadMessageA(windowThread, WM_NULL, 0, 0);
  });
  RunLoopUntil([&] { return senderReturned.load(); });
  worker.join();
  ASSERT_EQ(recorder.Count(), 1u);
  EXPECT_EQ(recorder.Handled()[0].number, 406u);
}

}  // namespace
