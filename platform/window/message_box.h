#pragma once
// The program's message boxes, through which the window's view shows its boxes. The program
// entry installs the real, modal Qt boxes; tests install a recorder. Worker notifications keep
// being handled while a box is open.
#include <string>

namespace platform {

enum class MessageBoxIcon { None, Information, Error };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Modal: returns when the user has closed the box. One OK button.
  virtual void Show(const std::string& caption, const std::string& text, MessageBoxIcon icon) = 0;
};

// The boxes in use; a process-wide setting made once by the program entry or a test.
MessageBoxes& CurrentMessageBoxes();
void SetMessageBoxes(MessageBoxes* boxes);  // nullptr restores the default (prints to stderr)

// The application title, caption of every plain box: "Veyrmoor Client".
const std::string& ApplicationTitle();

// A plain box: modal, the application title as caption, the text, one OK button, no icon.
void ShowMessage(const std::string& text);

// The general error box: application title, error icon, the error's message with a full stop
// added when its last character sorts after "." (ErrorMessageText).
void ShowErrorMessage(const std::string& message);

}  // namespace platform
