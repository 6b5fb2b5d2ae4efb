/*
 * Sends the program's message boxes through one process-wide pointer, which starts at a stderr
 * fallback and can be replaced at run time. The helpers at the end look the pointer up on each
 * call, so a replacement takes effect with the next box.
 */
#include "platform/window/message_box.h"

#include <cstdio>

#include "platform/log/log.h"
#include "platform/text/error_type_name.h"

namespace platform {
namespace {

// Until the window installs its boxes (and in command-line tools) a box is a line on stderr.
class StderrMessageBoxes : public MessageBoxes {
 public:
  // Returns at once without waiting for the user, and the icon is not shown.
  void Show(const std::string& caption, const std::string& text, MessageBoxIcon) override {
    LogInfo("box [" + caption + "]: " + text);
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  }
};

StderrMessageBoxes defaultBoxes;
MessageBoxes* currentBoxes = &defaultBoxes;

}  // namespace

MessageBoxes& CurrentMessageBoxes() { return *currentBoxes; }

// The object stays the caller's and must live until another is set.
void SetMessageBoxes(MessageBoxes* boxes) {
  currentBoxes = boxes != nullptr ? boxes : &defaultBoxes;
}

const std::string& ApplicationTitle() {
  static const std::string title = "Veyrmoor Client";
  return title;
}

void ShowMessage(const std::string& text) {
  CurrentMessageBoxes().Show(ApplicationTitle(), text, MessageBoxIcon::None);
}

void ShowErrorMessage(const std::string& message) {
  CurrentMessageBoxes().Show(ApplicationTitle(), ErrorMessageText(message), MessageBoxIcon::Error);
}

}  // namespace platform
