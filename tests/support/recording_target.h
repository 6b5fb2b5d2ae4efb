#pragma once
// A window stand-in for the workers' notifications: keeps every one it is sent, from any
// thread, for the test to look at afterwards.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window/notifications.h"

class RecordingTarget : public platform::NotificationTarget {
 public:
  void Send(const platform::Notification& notification) override {
    std::lock_guard lock(mutex_);
    received_.push_back(notification);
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

 private:
  mutable std::mutex mutex_;
  std::vector<platform::Notification> received_;
};
