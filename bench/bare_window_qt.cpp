// The peer the launcher's start is measured against: a bare frameless Qt window of the
// launcher's size, centred as the launcher centres itself, painted one plain colour.
#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window.setWindowTitle("Bare window");
  window.setFixedSize(855, 538);
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
  window.setPalette(palette);
  window.setAutoFillBackground(true);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    window.move(screen->geometry().center() - QPoint(855 / 2, 538 / 2));
  }
  window.show();
  return QApplication::exec();
}
