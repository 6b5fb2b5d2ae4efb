#include "ui/launcher_window_qt.h"

LauncherWindow::LauncherWindow() : LauncherWindow(platform::BuiltInUpdateKey()) {}

LauncherWindow::LauncherWindow(std::optional<platform::PublicKey> updateKey)
    : Workers(ClientForm.Notifier(), ClientForm.ProgressEvents(), updateKey),
      Controller(ClientForm, Workers, std::move(updateKey)) {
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
