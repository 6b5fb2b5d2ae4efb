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
//
// The entry points the view calls (Start, PlayButtonClick, StatusLabelClick, Dispatch and
// DownloaderWork*) run through the general error handler, Guarded: an error is shown in the
// view's general error box and never thrown back to the view. The steps behind them
// (StartUpdate, LaunchGame, the WM* handlers, ...) throw.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/files/file_lock.h"
#include "platform/process/launch.h"
#include "platform/trust/signature.h"
#include "platform/window/notifications.h"
#include "update/controller/download_limit_texts.h"
#include "update/controller/launcher_view.h"
#include "update/controller/repair_texts.h"
#include "update/controller/transfer_rate.h"
#include "update/settings/launcher_config.h"
#include "update/site/kept_server_info.h"
#include "update/site/server_info.h"
#include "update/workers/worker_starter.h"

namespace update {

class LauncherController {
 public:
  // The launcher as installed: Start first reads veyrmoor.conf in programFolder (the folder
  // of the program, not the current one) over the build's settings; a file that is wrong is
  // told to the player and the launcher ends before anything is fetched or changed.
  LauncherController(LauncherView& view, WorkerStarter& workers,
                     std::filesystem::path programFolder);
  // The build's site (with the host override) and the given keys, which every fetched
  // info.txt and patch must verify against (none: nothing is verified); no file is read.
  LauncherController(LauncherView& view, WorkerStarter& workers, platform::TrustedKeys updateKeys);

  // The start-up sequence, once the window's controls exist: the configuration file and the
  // settings (wrong or missing: a box and the end), server information and realm list (a failed
  // fetch: the status line says so, and the rest goes on; a site that cannot be reached with a
  // kept info.txt naming the client's version: the play look), skin and shape, news page,
  // buttons, the play button's look. An error skips the rest and is shown by the general error
  // handler.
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
  // The check-and-repair worker: where it stands, and its report.
  void WMRepairProgress(const platform::Notification& Message);
  void WMRepairDone(const platform::Notification& Message);
  void StatusLabelClick();

  // The window's menu: its one item, asked for each time the menu opens, and the item chosen.
  // While a check runs the item cancels it; otherwise it starts one, when it can (the item says
  // why not).
  RepairMenuItem RepairItem();
  void RepairItemClick();
  // Checks the client against the operator's list for the installed version and repairs what
  // is wrong; a check that runs is asked to end.
  void StartRepair();
  void CancelRepair();
  bool RepairRunning() const { return repairRunning_; }

  // The window menu's download item, asked for each time the menu opens, and the item chosen:
  // pause a running download (the transfer ends, its part is kept), or continue a paused one
  // (from the same host, with a range). While paused the play button starts nothing.
  DownloadMenuItem DownloadItem() const;
  void DownloadItemClick();
  bool DownloadPaused() const { return downloadPaused_; }

  // The downloads' speed limit in KiB/s (0: none): the player's choice when there is one, else
  // the operator's default from veyrmoor.conf.
  std::int64_t DownloadLimitKiB() const { return downloadLimitKiB_; }
  // The player chose a limit in the window's menu: kept in the settings for the next start
  // and applied at once, also to a download in progress. A choice that cannot be kept still
  // applies now; the log says why it was not kept.
  void SetDownloadLimit(std::int64_t kibPerSecond);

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
  // Where updates come from and whom they must be signed by, as Start found them.
  UpdateConfig Config;
  bool ConnectionFailed = false;
  // Why the start-up's fetch of info.txt failed, for the support log and for tests; the player
  // sees only the status line.
  std::optional<ServerInfoFailure> ServerInfoFailed;
  // The site could not be reached at start and ServerInfo is the info.txt kept from an earlier
  // start, which names the client's version: the game can be played, nothing is updated.
  bool UsingKeptServerInfo = false;
  std::string DownloadErrorText;

 private:
  // After the site's fetch failed: info.txt from the mirrors the kept info.txt names (kept:
  // LoadKeptServerInfo's verified copy, or nullopt and why not); a failure when there are none
  // or none gave a file the launcher accepts.
  FetchedServerInfo FetchFromKeptMirrors(const std::optional<KeptServerInfo>& kept,
                                         const std::string& whyNot);
  // After a fetch that worked: keeps the file for a day the site is down.
  void KeepAcceptedServerInfo(const FetchedServerInfo& fetched);
  // After a fetch that found the site down: takes the kept info.txt when it verifies and names
  // the client's version, and writes the realm list from it. False (and the reason in the log)
  // otherwise.
  bool UseKeptServerInfo(std::optional<KeptServerInfo> kept, const std::string& whyNot);

  // Once a step's install has started: the next step's download, so that its press installs
  // at once. Nothing when there is no next step, its patch is there, or a download runs.
  void StartDownloadAhead();
  // A press (or steps_per_press=all) for the step whose download runs ahead: from now on it is
  // this step's download, shown and under the lock. False when the lock cannot be had.
  bool AdoptDownloadAhead();

  // Sets the downloads' limit for this run (KiB/s, 0: none) and logs it.
  void ApplyDownloadLimit(std::int64_t kibPerSecond, const char* from);

  // Takes the installation's lock for the step a press begins; false (after telling the
  // player) when another launcher is updating the same client.
  bool LockForUpdate();

  LauncherView& view_;
  WorkerStarter& workers_;
  // Where veyrmoor.conf is read from at start; none when the settings were given.
  std::optional<std::filesystem::path> programFolder_;
  // Held from the press that begins a step until its install ends or its download fails; the
  // install worker shares it, so it lasts until that worker is done as well.
  std::shared_ptr<const platform::FileLock> installationLock_;
  // The lock last taken, while anything (a worker finishing) still holds it.
  std::weak_ptr<const platform::FileLock> ownLock_;
  // The game this launcher started, while it may still run: a press does not start another
  // copy beside it. The serial number tells the watch's reports of this start from those of
  // an earlier one.
  std::shared_ptr<platform::StartedProgram> game_;
  std::intptr_t gameSerial_ = 0;
  // The total of the current transfer reading, which the size label shows beside the count;
  // kept here at full width, as the gauge holds only a 32-bit scale of it.
  std::int64_t transferTotal_ = 100;
  // The status line of the running download, which the speed and time left follow, and when
  // they were last shown (once a second is enough to read).
  std::string downloadStatus_;
  TransferRate rate_;
  TransferRate::Clock::time_point rateShown_{};
  std::int64_t downloadLimitKiB_ = 0;
  // From StartDownload until the download's worker reports done or failed.
  bool downloadRunning_ = false;
  // The running download is the next step's, started while this step installs, before any
  // press asked for it: its reports are quiet (a failure is told by the press that needs the
  // patch), its progress is not shown, and it holds no lock. A press adopts it.
  bool downloadAhead_ = false;
  std::string aheadVersion_;
  std::int64_t aheadTotal_ = 0;
  // From StartInstall until the install's worker reports.
  bool installRunning_ = false;
  // From the player's pause until his continue: the worker's reports of the ended transfer
  // are no failure, and the play button starts nothing.
  bool downloadPaused_ = false;
  // From the start of a check until its report: the play button starts nothing meanwhile, and
  // the menu offers to cancel it.
  bool repairRunning_ = false;
};

// The gauge counts in 32 bits; a transfer past 2 GiB is shown on a scale that keeps its
// percentage: both values are halved until the total fits. Below that nothing changes.
struct GaugeScale {
  std::int32_t maximum;
  std::int32_t position;
};
GaugeScale ScaleForGauge(std::int64_t total, std::int64_t count);

}  // namespace update
