#include "platform/window/message_box_qt.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include "platform/log/log.h"

namespace platform {

void QtMessageBoxes::Show(const std::string& caption, const std::string& text,
                          MessageBoxIcon icon) {
  LogInfo("box [" + caption + "]: " + text);
  QMessageBox box(icon == MessageBoxIcon::Error         ? QMessageBox::Critical
                  : icon == MessageBoxIcon::Information ? QMessageBox::Information
                                                        : QMessageBox::NoIcon,
                  QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                  QApplication::activeWindow());
  // Application-modal: the player answers the box before touching the launcher again, while
  // queued calls (the workers' notifications) still run inside exec().
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace platform
