#include "ui/launcher_window_qt.h"

#include <QCoreApplication>
#include <QFile>

namespace ui {

// The folder of the running program, which the player may start from anywhere (a shortcut, a
// file manager): its settings lie beside it, not in the current folder.
std::filesystem::path ProgramFolder() {
  const QString folder = QCoreApplication::applicationDirPath();
#ifdef _WIN32
  return std::filesystem::path(folder.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(folder).toStdString());
#endif
}

LauncherWindow::LauncherWindow()
    : Workers(ClientForm.Notifier(), ClientForm.ProgressEvents()),
      Controller(ClientForm, Workers, ProgramFolder()) {
  ClientForm.SetController(&Controller);
  Controller.Start();
}

LauncherWindow::LauncherWindow(platform::TrustedKeys updateKeys)
    : Workers(ClientForm.Notifier(), ClientForm.ProgressEvents()),
      Controller(ClientForm, Workers, std::move(updateKeys)) {
  ClientForm.SetController(&Controller);
  Controller.Start();
}

LauncherWindow::~LauncherWindow() {
  // Order matters: released senders must not find the window again, the download has to give
  // up its connection, and only then can the workers be waited for.
  ClientForm.DropNotifications();
  Workers.StopAll();
  ClientForm.SetController(nullptr);
}

}  // namespace ui
