#pragma once
// Delivers worker notifications to the window's thread with SendMessageA, the number as the
// message. SendMessageA returns only when the window procedure has finished, and Windows runs
// messages sent from other threads inside every message loop of the receiving thread,
// MessageBox's own included: a worker's report is handled at once, also while a box is open.
//
// The message's lParam carries the address of the sender's Notification, which the window
// procedure reads in place (number, wParam, lParam and text). That is race-free without any
// shared slot: the sender is blocked in SendMessageA until the handler has returned, so the
// Notification lives and stays unchanged for the whole handling, and two workers sending at
// once each hand over their own object. Only addresses of sends in flight are accepted, so a
// stray message with the same number (another program can reach a message-only window) is
// passed to DefWindowProc instead of being read as a pointer.
#include <functional>
#include <mutex>
#include <vector>

#include "platform/window/notifications.h"

struct HWND__;  // windows.h's HWND, without pulling windows.h into every includer

namespace platform {

class Win32NotificationTarget : public NotificationTarget {
 public:
  using Handler = std::function<void(const Notification&)>;

  // Creates a message-only window on the calling thread, which becomes the window's thread;
  // handler runs there. Throws std::runtime_error when Windows refuses the window.
  explicit Win32NotificationTarget(Handler handler);
  // Drops and destroys the window. On the window's thread, after every sender has returned
  // from Send (the worker set joins them first).
  ~Win32NotificationTarget() override;
  Win32NotificationTarget(const Win32NotificationTarget&) = delete;
  Win32NotificationTarget& operator=(const Win32NotificationTarget&) = delete;

  // From any thread; blocks until the handler has returned. Dropped sends return at once.
  void Send(const Notification& notification) override;

  // On the window's thread, when the window is going away: every later Send is dropped, and
  // senders already waiting are answered without their handler, so that the window's thread
  // can join them next. A handler still running (Drop called from inside a handler or a box
  // it opened) finishes normally and releases its sender when it returns.
  void Drop();
  bool Dropped() const;

  HWND__* WindowHandle() const { return window_; }

 private:
  static std::intptr_t __stdcall WindowProcedure(HWND__* window, unsigned message,
                                                 std::uintptr_t wParam, std::intptr_t lParam);
  bool Handle(unsigned message, std::intptr_t lParam);
  // True once no sender waits in SendMessageA other than those whose handler is running.
  bool OnlyRunningSendersLeft() const;

  Handler handler_;
  HWND__* window_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<const Notification*> inFlight_;  // sends between their check and their return
  int running_ = 0;                            // handlers on the window thread's stack
  bool dropped_ = false;
};

}  // namespace platform
