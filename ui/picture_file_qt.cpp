/*
 * Finds a skin picture's file and decodes it. LoadPicture first swaps the path for the translated
 * picture if that file exists, then turns it into a native name, checks the extension against Qt's
 * decoders and reads the file; a failure in the name, extension, open or decode throws. The
 * language is process-wide state without a lock, and a change affects later loads only.
 */
#include "ui/picture_file_qt.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <string_view>

#include "platform/files/paths.h"

namespace ui {

namespace {

std::string& PictureLanguage() {
  static std::string language = "ru";
  return language;
}

}  // namespace

void SetPictureLanguage(const std::string& language) { PictureLanguage() = language; }

std::string PictureInLanguage(const std::string& launcherPath) {
  constexpr std::string_view kFolder = "Pictures\\";
  const std::string& language = PictureLanguage();
  // The pictures directly in the folder serve "ru", and paths outside it have no variants, so
  // neither case touches the disk.
  if (language == "ru" || !launcherPath.starts_with(kFolder)) return launcherPath;
  const std::string translated =
      std::string(kFolder) + language + "\\" + launcherPath.substr(kFolder.size());
  return QFile::exists(NativeFileName(translated)) ? translated : launcherPath;
}

QString NativeFileName(const std::string& launcherPath) {
  const std::filesystem::path native = platform::NativePath(launcherPath);
#ifdef _WIN32
  return QString::fromStdWString(native.wstring());
#else
  return QFile::decodeName(QByteArray::fromStdString(native.string()));
#endif
}

QImage LoadPicture(const std::string& pictureOfTheSkin) {
  const std::string launcherPath = PictureInLanguage(pictureOfTheSkin);
  const std::string quoted = "\"" + launcherPath + "\"";
  // An empty path comes through PictureInLanguage unchanged, as it lacks the folder prefix, and is
  // caught here before its extension is looked at.
  if (launcherPath.empty()) throw PictureLoadError("Cannot load a picture: no file name given");

  const QString fileName = NativeFileName(launcherPath);
  // Lower case lets "BCG.PNG" match the format name "png".
  const QByteArray extension = QFileInfo(fileName).suffix().toLower().toLatin1();
  if (extension.isEmpty() || !QImageReader::supportedImageFormats().contains(extension)) {
    throw PictureLoadError("Unknown picture file extension (." + extension.toStdString() + ") of " +
                           quoted);
  }

  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    // Asked only after the open has failed, to choose the message.
    if (!file.exists()) {
      throw PictureLoadError("Cannot open picture file " + quoted + ": file not found");
    }
    throw PictureLoadError("Cannot open picture file " + quoted + ": " +
                           file.errorString().toStdString());
  }
  // The extension alone picks the decoder: a file whose content is of another kind is not a
  // valid picture of the kind its name promises.
  QImageReader reader(&file, extension);
  reader.setAutoDetectImageFormat(false);
  QImage image = reader.read();
  if (image.isNull()) {
    throw PictureLoadError("Picture file " + quoted +
                           " is not a valid picture: " + reader.errorString().toStdString());
  }
  return image;
}

}  // namespace ui
