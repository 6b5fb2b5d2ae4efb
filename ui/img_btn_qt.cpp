#include "ui/img_btn_qt.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <stdexcept>

#include "platform/window/message_box.h"
#include "ui/picture_file_qt.h"

TImgBtn::TImgBtn(QWidget* owner)
    : QWidget(owner),
      ErrorHandler([](const std::exception& e) { platform::ShowErrorMessage(e.what()); }) {
  // No background of its own (the default of a child widget): transparent pixels of the
  // picture show the owner's background.
}

void TImgBtn::Load(const std::string& file) {
  // Decoded anew at every change of look, straight from the file: nothing is cached, so a
  // picture replaced on disk shows at the next change.
  QImage image = LoadPicture(file);
  picture_ = std::move(image);
  pixmap_ = QPixmap::fromImage(picture_);
  loadedFile_ = file;
  if (autoSize_) resize(picture_.size());
  update();
}

void TImgBtn::ShowNormal() { Load(NormalImage); }

void TImgBtn::HandleMouseDown() { Load(PressedImage); }

void TImgBtn::HandleMouseUp() { Load(MouseInside ? HoverImage : NormalImage); }

void TImgBtn::HandleMouseEnter() {
  MouseInside = true;
  Load(HoverImage);
}

void TImgBtn::HandleMouseLeave() {
  MouseInside = false;
  Load(NormalImage);
}

void TImgBtn::SetAutoSize(bool on) {
  autoSize_ = on;
  if (autoSize_ && !picture_.isNull()) resize(picture_.size());
}

void TImgBtn::SetHint(const std::string& hint) { setToolTip(QString::fromStdString(hint)); }

std::string TImgBtn::Hint() const { return toolTip().toStdString(); }

void TImgBtn::paintEvent(QPaintEvent*) {
  if (pixmap_.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, pixmap_);
}

template <typename Reaction>
void TImgBtn::React(Reaction reaction) {
  // A failure must not unwind through Qt's event dispatch; the rest of the reaction is skipped
  // and the launcher goes on.
  try {
    reaction();
  } catch (const std::exception& e) {
    if (ErrorHandler) ErrorHandler(e);
  } catch (...) {
    if (ErrorHandler) ErrorHandler(std::runtime_error("Unknown error"));
  }
}

void TImgBtn::PointerCrossed(bool inside) {
  if (inside == pointerOver_) return;
  pointerOver_ = inside;
  React([&] { inside ? HandleMouseEnter() : HandleMouseLeave(); });
}

void TImgBtn::enterEvent(QEnterEvent*) { PointerCrossed(true); }

void TImgBtn::leaveEvent(QEvent*) { PointerCrossed(false); }

void TImgBtn::mouseMoveEvent(QMouseEvent* event) {
  // While a button is held Qt holds back enter and leave until the release; the look must
  // follow the pointer across the border all the same, so crossings are found here.
  if (event->buttons() != Qt::NoButton)
    PointerCrossed(rect().contains(event->position().toPoint()));
}

void TImgBtn::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) clickPending_ = true;
  React([&] { HandleMouseDown(); });
}

void TImgBtn::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double-click looks like any press but starts no click.
  if (event->button() == Qt::LeftButton) clickPending_ = false;
  React([&] { HandleMouseDown(); });
}

void TImgBtn::mouseReleaseEvent(QMouseEvent* event) {
  bool click = false;
  if (event->button() == Qt::LeftButton) {
    click = clickPending_ && rect().contains(event->position().toPoint());
    clickPending_ = false;
  }
  // The owner's click handler runs while the pressed picture is still shown; when it fails, the
  // release's change of look is skipped with the rest of the reaction.
  React([&] {
    if (click && OnClick) OnClick();
    HandleMouseUp();
  });
}
