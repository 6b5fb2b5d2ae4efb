#pragma once
// The real message boxes: modal QMessageBox with one OK button. Its nested event loop keeps
// handling worker notifications while the player reads the box.
#include "platform/window/message_box.h"

namespace platform {

class QtMessageBoxes : public MessageBoxes {
 public:
  void Show(const std::string& caption, const std::string& text, MessageBoxIcon icon) override;
};

}  // namespace platform
