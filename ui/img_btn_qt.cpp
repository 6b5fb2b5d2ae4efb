#include "ui/img_btn_qt.h"

#include <QColor>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/window/message_box.h"
#include "ui/accessibility_qt.h"
#include "ui/picture_file_qt.h"

namespace ui {

TImgBtn::TImgBtn(QWidget* owner)
    : QWidget(owner),
      ErrorHandler([](const std::exception& e) { platform::ShowErrorMessage(e.what()); }) {
  // No background of its own (the default of a child widget): transparent pixels of the
  // picture show the owner's background.
  InstallAccessibility();
  setFocusPolicy(Qt::TabFocus);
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

void TImgBtn::Click() {
  HandleMouseDown();
  if (OnClick) OnClick();
  HandleMouseUp();
}

QImage TImgBtn::FocusMark(const QImage& picture) {
  // A ring kInset pixels inside the picture's outline, kWidth wide, dotted in the picture's
  // lightest and darkest colours: it follows any shape the skin gives its buttons, shows on
  // any face and leaves the face readable.
  constexpr int kInset = 3;
  constexpr int kWidth = 2;
  constexpr int kReach = kInset + kWidth;
  const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
  const int width = source.width();
  const int height = source.height();
  const auto opaque = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < width && y < height && qAlpha(source.pixel(x, y)) >= 128;
  };
  QColor light(Qt::white);
  QColor dark(Qt::black);
  int lightest = -1;
  int darkest = 256;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!opaque(x, y)) continue;
      const QColor here = QColor::fromRgb(source.pixel(x, y));
      if (here.lightness() > lightest) {
        lightest = here.lightness();
        light = here;
      }
      if (here.lightness() < darkest) {
        darkest = here.lightness();
        dark = here;
      }
    }
  }
  // A face of one tone has no colours of its own to tell the mark from it.
  if (lightest - darkest < 96) {
    light = Qt::white;
    dark = Qt::black;
  }
  QImage mark(source.size(), QImage::Format_ARGB32);
  mark.fill(Qt::transparent);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!opaque(x, y)) continue;
      // The distance to the nearest pixel outside the shape, up to kReach.
      int nearest = kReach * kReach;
      for (int dy = -kReach; dy <= kReach; ++dy) {
        for (int dx = -kReach; dx <= kReach; ++dx) {
          const int distance = dx * dx + dy * dy;
          if (distance < nearest && !opaque(x + dx, y + dy)) nearest = distance;
        }
      }
      if (nearest < kInset * kInset || nearest >= kReach * kReach) continue;
      mark.setPixel(x, y, (((x + y) / 2) % 2 == 0 ? light : dark).rgb());
    }
  }
  return mark;
}

void TImgBtn::paintEvent(QPaintEvent*) {
  if (pixmap_.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, pixmap_);
  if (!hasFocus()) return;
  if (focusMark_.isNull() || focusMarkOf_ != pixmap_.cacheKey()) {
    focusMark_ = QPixmap::fromImage(FocusMark(picture_));
    focusMarkOf_ = pixmap_.cacheKey();
  }
  painter.drawPixmap(0, 0, focusMark_);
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

void TImgBtn::keyPressEvent(QKeyEvent* event) {
  // A key held down repeats; only its first press counts, as only one click of a mouse would.
  switch (event->key()) {
    case Qt::Key_Space:
      if (!event->isAutoRepeat() && !spaceHeld_) {
        spaceHeld_ = true;
        React([&] { HandleMouseDown(); });
      }
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!event->isAutoRepeat()) React([&] { Click(); });
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void TImgBtn::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Space || event->isAutoRepeat()) {
    QWidget::keyReleaseEvent(event);
    return;
  }
  if (!std::exchange(spaceHeld_, false)) return;
  React([&] {
    if (OnClick) OnClick();
    HandleMouseUp();
  });
}

void TImgBtn::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void TImgBtn::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // Space went down here but comes up elsewhere: no click, as a mouse released off the button.
  if (std::exchange(spaceHeld_, false)) React([&] { HandleMouseUp(); });
  update();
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

}  // namespace ui
