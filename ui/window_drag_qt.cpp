// Dragging the borderless window by its background. The window does not follow pointer
// moves: while a drag lasts, WD_Timer puts it under the pointer at every tick, so the drag is
// told by the timer alone (running: dragging; stopped: idle).
#include <QCursor>
#include <QTimer>

#include "ui/client_form_qt.h"

namespace ui {

void TClientForm::BcgImgMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
  // Any button grabs. A second press during a drag only takes the new grab point; restarting
  // the timer would put the next move off by a whole interval.
  if (!WD_Timer->isActive()) WD_Timer->start();
  DragX = X;
  DragY = Y;
}

void TClientForm::BcgImgMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  // The release of any button ends the drag, even while another one is still held.
  WD_Timer->stop();
}

void TClientForm::WD_TimerTimer() {
  // The background fills the frameless window from its top-left corner, so the grab point
  // inside the picture is also its offset from the window's corner.
  const QPoint pointer = QCursor::pos();
  move(pointer.x() - DragX, pointer.y() - DragY);
}

}  // namespace ui
