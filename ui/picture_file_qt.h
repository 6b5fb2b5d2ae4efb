#pragma once
// Reads a skin picture from its file, fresh each time: the launcher keeps no decoded pictures,
// so a picture replaced on disk shows at its next use.
#include <QImage>
#include <QString>
#include <stdexcept>
#include <string>

namespace ui {

// A picture that could not be loaded: missing or unreadable file, empty name, an extension that
// names no picture kind, or content that is no valid picture. The message names the file.
class PictureLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file name Qt opens for one of the launcher's backslash paths ("Pictures\bcg.png").
QString NativeFileName(const std::string& launcherPath);

// The window's language for its pictures. Words drawn on a skin's buttons are in the skin's
// language; a skin may hold, beside a picture of Pictures\, one for another language in
// Pictures\<language>\ (Pictures\en\ActU.png), shown when the window speaks it. "ru" until set.
void SetPictureLanguage(const std::string& language);

// launcherPath, or the picture drawn for the window's language when the skin has one.
std::string PictureInLanguage(const std::string& launcherPath);

// Decodes the picture in the file (the one for the window's language, when there is one),
// choosing the decoder by the file name's extension. Throws PictureLoadError.
QImage LoadPicture(const std::string& launcherPath);

}  // namespace ui
