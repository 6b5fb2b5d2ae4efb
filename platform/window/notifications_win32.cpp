#include "platform/window/notifications_win32.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/window/message_box.h"

namespace platform {
namespace {

constexpr char kWindowClass[] = "VeyrmoorNotificationWindow";

// The class is registered once for the process and never unregistered: several targets (a
// test makes many) share it, and Windows drops it with the process.
void RegisterWindowClassOnce(WNDPROC procedure) {
  static std::once_flag once;
  std::call_once(once, [procedure] {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kWindowClass;
    if (RegisterClassExA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      throw std::runtime_error("RegisterClassExA failed: error " + std::to_string(GetLastError()));
    }
  });
}

// Runs the messages other threads have sent to this thread, and nothing else: posted input
// stays queued for the window's own loop.
void RunSentMessages() {
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

}  // namespace

Win32NotificationTarget::Win32NotificationTarget(Handler handler) : handler_(std::move(handler)) {
  RegisterWindowClassOnce(&WindowProcedure);
  window_ = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleA(nullptr), this);
  if (window_ == nullptr) {
    throw std::runtime_error("CreateWindowExA failed: error " + std::to_string(GetLastError()));
  }
}

Win32NotificationTarget::~Win32NotificationTarget() {
  Drop();
  DestroyWindow(window_);
}

bool Win32NotificationTarget::Dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

bool Win32NotificationTarget::OnlyRunningSendersLeft() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(inFlight_.size()) <= running_;
}

void Win32NotificationTarget::Drop() {
  {
    std::lock_guard lock(mutex_);
    dropped_ = true;
  }
  // A sender that passed its check before the drop is in SendMessageA or about to enter it.
  // Its message is run here (the procedure answers at once now), so no worker is left
  // waiting for a thread that is about to wait for it. A sent message wakes
  // MsgWaitForMultipleObjects; the time-out covers a sender that has not reached
  // SendMessageA yet.
  RunSentMessages();
  while (!OnlyRunningSendersLeft()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
    RunSentMessages();
  }
}

void Win32NotificationTarget::Send(const Notification& notification) {
  {
    std::lock_guard lock(mutex_);
    if (dropped_) return;
    inFlight_.push_back(&notification);
  }
  // Taken off the list however SendMessageA ends.
  struct Leave {
    Win32NotificationTarget& target;
    const Notification* notification;
    ~Leave() {
      std::lock_guard lock(target.mutex_);
      auto found = std::find(target.inFlight_.begin(), target.inFlight_.end(), notification);
      if (found != target.inFlight_.end()) target.inFlight_.erase(found);
    }
  } leave{*this, &notification};
  SendMessageA(window_, notification.number, static_cast<WPARAM>(notification.wParam),
               reinterpret_cast<LPARAM>(&notification));
}

bool Win32NotificationTarget::Handle(unsigned message, std::intptr_t lParam) {
  const auto* notification = reinterpret_cast<const Notification*>(lParam);
  {
    std::lock_guard lock(mutex_);
    if (std::find(inFlight_.begin(), inFlight_.end(), notification) == inFlight_.end()) {
      return false;  // not one of ours
    }
    if (notification->number != message) return false;
    if (dropped_) return true;  // answered without running the handler
    ++running_;
  }
  struct Finish {
    Win32NotificationTarget& target;
    ~Finish() {
      std::lock_guard lock(target.mutex_);
      --target.running_;
    }
  } finish{*this};
  // An exception must not unwind through SendMessageA and the system's frames beneath this
  // procedure; it is the window's error, so it goes to the error box like any other.
  try {
    handler_(*notification);
  } catch (const std::exception& error) {
    ShowErrorMessage(error.what());
  } catch (...) {
    ShowErrorMessage("Unknown error");
  }
  return true;
}

std::intptr_t __stdcall Win32NotificationTarget::WindowProcedure(HWND__* window, unsigned message,
                                                                 std::uintptr_t wParam,
                                                                 std::intptr_t lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* target =
      reinterpret_cast<Win32NotificationTarget*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (target != nullptr && target->Handle(message, lParam)) return 0;
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace platform
