#pragma once
// A window stand-in for the workers' notifications: keeps every one it is sent, from any
// thread, for the test to look at afterwards, and lets the test act as each one arrives.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/notifications.h"

// A notification as text: "position 3", "maximum 16", "done", "error 3: art\logo.png",
// "download done", "download error: <its text>".
std::string Describe(const platform::Notification& notification);

class RecordingTarget : public platform::NotificationTarget {
 public:
  using OnSend = std::function<void(const platform::Notification&)>;
  RecordingTarget() = default;
  // onSend sees every notification on the sender's thread, after it was kept.
  explicit RecordingTarget(OnSend onSend) : onSend_(std::move(onSend)) {}

  void Send(const platform::Notification& notification) override {
    {
      std::lock_guard lock(mutex_);
      received_.push_back(notification);
    }
    if (onSend_) onSend_(notification);
  }
  std::vector<unsigned> Numbers() const {
    std::lock_guard lock(mutex_);
    std::vector<unsigned> numbers;
    for (const auto& notification : received_) numbers.push_back(notification.number);
    return numbers;
  }
  std::vector<std::intptr_t> WParams() const {
    std::lock_guard lock(mutex_);
    std::vector<std::intptr_t> values;
    for (const auto& notification : received_) values.push_back(notification.wParam);
    return values;
  }
  std::string LastText() const {
    std::lock_guard lock(mutex_);
    return received_.empty() ? std::string() : received_.back().text;
  }
  // Every notification so far, described.
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& notification : received_) lines.push_back(Describe(notification));
    return lines;
  }

 private:
  OnSend onSend_;
  mutable std::mutex mutex_;
  std::vector<platform::Notification> received_;
};
