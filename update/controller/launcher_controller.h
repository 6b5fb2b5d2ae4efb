#pragma once
// The launcher controller: the launcher's state and every decision of the window, without Qt.
// It decides what the play button offers and what a press of it does, runs the start-up
// sequence, reacts to the workers' notifications and to the download's progress, and explains
// the last install error. It reaches the screen only through a LauncherView and starts its
// workers only through a WorkerStarter, so a test can drive it with recording ones.
//
// Everything here runs on the window's thread: the view calls in from its events, the
// notifications arrive there while the sending worker waits, and the download's work events
// are handed over to that thread before they reach DownloaderWork*.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/files/file_lock.h"
#include "platform/process/launch.h"
#include "platform/trust/signature.h"
#include "platform/window/notifications.h"
#include "update/controller/launcher_view.h"
#include "update/site/server_info.h"
#include "update/workers/worker_starter.h"

class LauncherController {
 public:
  // updateKey: the operator's key that every fetched info.txt and patch must verify against;
  // none for a build made without one.
  LauncherController(LauncherView& view, WorkerStarter& workers,
                     std::optional<platform::PublicKey> updateKey);

  // The start-up sequence, once the window's controls exist: settings (missing: a box and the
  // end), server information and realm list, skin and shape, news page, buttons, the play
  // button's look. An error skips the rest and is shown by the general error handler.
  void Start();

  // What the play button offers and what a press does.
  void UpdatePlayButton();
  bool IsClientCurrent() const;
  void PlayButtonClick();
  void StartUpdate();
  void StartInstall();
  void LaunchGame();

  // The workers' notifications, and the one entry that routes a notification to its handler
  // (errors shown by the general error handler).
  void Dispatch(const platform::Notification& message);
  void WMDownloadDone(const platform::Notification& Message);
  void WMInstallDone(const platform::Notification& Message);
  void WMInstallProgress(const platform::Notification& Message);
  void WMInstallError(const platform::Notification& Message);
  void WMDownloadError(const platform::Notification& Message);
  // The watch over the started game: it is up; it has ended, and Play starts it again.
  void WMGameRunning(const platform::Notification& Message);
  void WMGameEnded(const platform::Notification& Message);
  void StatusLabelClick();

  // The transfer display, fed by the patch download's work events in the order raised.
  void DownloaderWorkBegin(std::int64_t AWorkCountMax);
  void DownloaderWork(std::int64_t AWorkCount);
  void DownloaderWorkEnd();

  // The launcher state.
  std::string CurrentVersion;
  std::string NextVersion;
  std::string LatestVersion;
  std::string ClientPath;
  std::string ErrorDetail;
  std::int32_t InstallError = 0;
  ServerInfoList ServerInfo;
  bool ConnectionFailed = false;
  std::string DownloadErrorText;

 private:
  // Takes the installation's lock for the step a press begins; false (after telling the
  // player) when another launcher is updating the same client.
  bool LockForUpdate();

  LauncherView& view_;
  WorkerStarter& workers_;
  const std::optional<platform::PublicKey> updateKey_;
  // Held from the press that begins a step until its install ends or its download fails; the
  // install worker shares it, so it lasts until that worker is done as well.
  std::shared_ptr<const platform::FileLock> installationLock_;
  // The game this launcher started, while it may still run: a press does not start another
  // copy beside it. The serial number tells the watch's reports of this start from those of
  // an earlier one.
  std::shared_ptr<platform::StartedProgram> game_;
  std::intptr_t gameSerial_ = 0;
  // The total of the current transfer reading, which the size label shows beside the count;
  // kept here at full width, as the gauge holds only a 32-bit scale of it.
  std::int64_t transferTotal_ = 100;
};

// The gauge counts in 32 bits; a transfer past 2 GiB is shown on a scale that keeps its
// percentage: both values are halved until the total fits. Below that nothing changes.
struct GaugeScale {
  std::int32_t maximum;
  std::int32_t position;
};
GaugeScale ScaleForGauge(std::int64_t total, std::int64_t count);
