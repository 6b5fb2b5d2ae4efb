#pragma once
// Stands in for the window's thread in a test without a window. A worker's Send waits until
// the test's thread has handled the notification, as SendMessage and Qt's blocking queued
// connection make a worker wait for the window; the test's thread handles them in RunUntil.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/window/notifications.h"

class NotificationPump : public platform::NotificationTarget {
 public:
  using Handler = std::function<void(const platform::Notification&)>;
  explicit NotificationPump(Handler handler) : handler_(std::move(handler)) {}

  void Send(const platform::Notification& notification) override {
    std::unique_lock lock(mutex_);
    queue_.push_back(notification);
    const std::uint64_t ticket = ++queued_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return handled_ >= ticket || given_up_; });
  }

  // Handles every notification on this thread, in the order sent, until nothing waits and
  // idle() holds (no worker left that could send). A launcher that never gets there fails the
  // test after a minute instead of hanging it.
  void RunUntil(const std::function<bool()>& idle) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
      std::optional<platform::Notification> next;
      {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(10), [&] { return !queue_.empty(); });
        if (!queue_.empty()) {
          next = std::move(queue_.front());
          queue_.pop_front();
        }
      }
      if (next) {
        handler_(*next);
        std::lock_guard lock(mutex_);
        ++handled_;
        changed_.notify_all();
      } else if (idle()) {
        return;
      } else if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the workers did not finish within a minute";
        std::lock_guard lock(mutex_);
        given_up_ = true;  // later sends return at once, so the workers can still be joined
        changed_.notify_all();
        return;
      }
    }
  }

 private:
  Handler handler_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<platform::Notification> queue_;
  std::uint64_t queued_ = 0;
  std::uint64_t handled_ = 0;
  bool given_up_ = false;
};
