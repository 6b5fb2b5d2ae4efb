#pragma once
// One running launcher: the window, the workers behind it and the controller between them,
// put together and started. The program entry makes one; window tests make their own.
#include <filesystem>

#include "platform/trust/signature.h"
#include "ui/client_form_qt.h"
#include "update/controller/launcher_controller.h"
#include "update/workers/thread_workers.h"

namespace ui {

// The folder of the running program, where its settings (veyrmoor.conf) lie.
std::filesystem::path ProgramFolder();

class LauncherWindow {
 public:
  // Lays the window out and runs the start-up sequence; the window is shown by the caller.
  // The settings are the build's, or those of veyrmoor.conf in the program's folder.
  LauncherWindow();
  // The build's site and these keys, whatever the program's folder holds.
  explicit LauncherWindow(platform::TrustedKeys updateKeys);
  // Releases waiting workers, aborts a running download and lets a running install finish the
  // line it is on, before anything they use goes.
  ~LauncherWindow();
  LauncherWindow(const LauncherWindow&) = delete;
  LauncherWindow& operator=(const LauncherWindow&) = delete;

  TClientForm ClientForm;
  update::ThreadWorkers Workers;
  update::LauncherController Controller;
};

}  // namespace ui
