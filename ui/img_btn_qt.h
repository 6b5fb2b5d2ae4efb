#pragma once
// The launcher's push button: a windowless control that shows one of three pictures, each read
// from its own file at every change of look, and switches between them as the pointer enters
// and leaves it and as mouse buttons are pressed and released over it. It also takes the
// keyboard's focus (by Tab, not by a click, so the mouse's looks stay as they are), shows it
// with a mark drawn from its own picture, and is pressed by Space and Return; to accessibility
// tools it is a push button with a press action.
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <exception>
#include <functional>
#include <string>

namespace ui {

class TImgBtn : public QWidget {
  Q_OBJECT

 public:
  // Placed on and owned by `owner`; no picture is loaded until the first change of look.
  explicit TImgBtn(QWidget* owner);

  // The pointer is over the button; set by the enter and leave reactions only.
  bool MouseInside = false;
  // Picture files in the launcher's backslash form, relative to the current directory. Writing
  // them changes nothing on screen until the next event or ShowNormal.
  std::string NormalImage;
  std::string HoverImage;
  std::string PressedImage;

  // Raised by a left release over the button that follows a single press on it, before the
  // release's own change of look. Not by the second click of a double-click.
  std::function<void()> OnClick;
  // Where failures of the pointer and mouse reactions go, since no caller is there to take
  // them; by default the general error box.
  std::function<void(const std::exception&)> ErrorHandler;

  // Loads NormalImage; MouseInside keeps its value. Throws PictureLoadError and keeps the
  // picture shown when the file cannot be loaded.
  void ShowNormal();

  // A press from the keyboard or an accessibility tool: the pressed picture while the owner's
  // click handler runs, then the release's look. Throws like ShowNormal.
  void Click();

  // The reactions, each loading its picture (and throwing like ShowNormal).
  void HandleMouseDown();   // any button: PressedImage
  void HandleMouseUp();     // any button: HoverImage while MouseInside, else NormalImage
  void HandleMouseEnter();  // MouseInside = true, then HoverImage
  void HandleMouseLeave();  // MouseInside = false, then NormalImage

  // When on, the button takes the size of each picture it loads; its top-left corner stays.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);

  // The tooltip shown while the pointer rests on the button.
  void SetHint(const std::string& hint);
  std::string Hint() const;

  // The file of the picture shown, as it was named; empty before the first load.
  const std::string& LoadedFile() const { return loadedFile_; }
  const QImage& Picture() const { return picture_; }
  // The focus mark over the picture shown: a ring inside its outline, dotted in the picture's
  // lightest and darkest colours (white and black on a face of one tone), so it suits whatever
  // skin the button wears. Transparent elsewhere.
  static QImage FocusMark(const QImage& picture);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Load(const std::string& file);
  void PointerCrossed(bool inside);
  template <typename Reaction>
  void React(Reaction reaction);

  QImage picture_;
  QPixmap pixmap_;
  std::string loadedFile_;
  bool autoSize_ = false;
  bool pointerOver_ = false;   // where the pointer was at the last crossing we reacted to
  bool clickPending_ = false;  // a single left press on the button awaits its release
  bool spaceHeld_ = false;     // Space went down on the button; its release clicks
  QPixmap focusMark_;          // FocusMark of the picture shown, made when first drawn
  qint64 focusMarkOf_ = 0;     // the cache key of the picture it was made from
};

}  // namespace ui
