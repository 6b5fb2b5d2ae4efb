#pragma once
// Stands in for the person in front of the screen: every box is recorded and closed at once.
// Installed for the lifetime of the recorder.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window/message_box.h"

class MessageBoxRecorder : public platform::MessageBoxes {
 public:
  struct Box {
    std::string caption;
    std::string text;
    platform::MessageBoxIcon icon;
    bool operator==(const Box&) const = default;
  };

  MessageBoxRecorder() { platform::SetMessageBoxes(this); }
  ~MessageBoxRecorder() override { platform::SetMessageBoxes(nullptr); }

  void Show(const std::string& caption, const std::string& text,
            platform::MessageBoxIcon icon) override {
    std::function<void(const Box&)> onShow;
    {
      std::lock_guard lock(mutex_);
      boxes_.push_back({caption, text, icon});
      onShow = onShow_;
    }
    if (onShow) onShow({caption, text, icon});  // e.g. a nested event loop in window tests
  }

  std::vector<Box> Boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Box& box : Boxes()) texts.push_back(box.text);
    return texts;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    boxes_.clear();
  }
  // Runs while a box is "open", before Show returns.
  void OnShow(std::function<void(const Box&)> onShow) {
    std::lock_guard lock(mutex_);
    onShow_ = std::move(onShow);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Box> boxes_;
  std::function<void(const Box&)> onShow_;
};
