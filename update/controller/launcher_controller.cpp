#include "update/controller/launcher_controller.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/files/paths.h"
#include "platform/files/set_aside.h"
#include "platform/log/log.h"
#include "platform/log/system_info.h"
#include "platform/net/rate_limit.h"
#include "platform/process/launch.h"
#include "platform/process/own_program.h"
#include "platform/registry/registry.h"
#include "platform/text/display_text.h"
#include "platform/text/translate.h"
#include "platform/window/message_box.h"
#include "update/controller/format_size.h"
#include "update/controller/general_error_handler.h"
#include "update/controller/install_error_text.h"
#include "update/controller/manual_download_address.h"
#include "update/controller/start_log.h"
#include "update/download/file_sink.h"
#include "update/download/patch_verify.h"
#include "update/install/installation_recovery.h"
#include "update/repair/client_list.h"
#include "update/settings/settings.h"
#include "update/site/info_expiry.h"
#include "update/site/kept_server_info.h"
#include "update/site/manifest_lines.h"
#include "update/site/site_address.h"
#include "update/workers/worker_notifications.h"

namespace update {

namespace {

// Notification parameters travel as pointer-sized integers; the launcher's values are 32-bit.
std::int32_t ParameterValue(std::intptr_t value) {
  return static_cast<std::int32_t>(std::clamp<std::intptr_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

constexpr char kGameStartingText[] = TR_NOOP("LauncherController", "Игра запускается...");
constexpr char kGameRunningText[] = TR_NOOP("LauncherController", "Игра запущена");

constexpr char kConnectionFailedMessage[] = TR_NOOP(
    "LauncherController",
    "Во время загрузки клиента возникла ошибка подключения.\r\nПопробуйте перезагрузить клиент");

// The new launcher is installed and its version stored; the player may simply start it.
constexpr char kNewLauncherNotStarted[] =
    TR_NOOP("LauncherController",
            "Новая версия лаунчера установлена, но запустить её не удалось.\r\nЗапустите лаунчер "
            "заново.\r\n%1");

constexpr char kRepairStartingText[] = TR_NOOP("LauncherController", "Проверка файлов игры...");

// The status line after a start without the site's info.txt. The technical part is in the
// support log; a box before the window would only keep the player from the window.
constexpr char kServerDataFailedText[] =
    TR_NOOP("LauncherController", "Ошибка загрузки данных с сервера");
constexpr char kSiteUnreachableText[] =
    TR_NOOP("LauncherController", "Сервер обновлений недоступен");
constexpr char kPlayWithoutSiteText[] =
    TR_NOOP("LauncherController", "Сервер обновлений недоступен. Можно играть");
constexpr char kInfoExpiredText[] = TR_NOOP("LauncherController", "Данные обновлений устарели");
constexpr char kPlayWithExpiredInfoText[] =
    TR_NOOP("LauncherController", "Данные обновлений устарели. Можно играть");

}  // namespace

GaugeScale ScaleForGauge(std::int64_t total, std::int64_t count) {
  constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
  int shift = 0;
  while ((total >> shift) > kLargest) ++shift;
  const std::int64_t position =
      std::clamp<std::int64_t>(count >> shift, std::numeric_limits<std::int32_t>::min(), kLargest);
  return {static_cast<std::int32_t>(total >> shift), static_cast<std::int32_t>(position)};
}

LauncherController::LauncherController(LauncherView& view, WorkerStarter& workers,
                                       std::filesystem::path programFolder)
    : view_(view), workers_(workers), programFolder_(std::move(programFolder)) {}

LauncherController::LauncherController(LauncherView& view, WorkerStarter& workers,
                                       platform::TrustedKeys updateKeys)
    : view_(view), workers_(workers) {
  Config.site = WithHostOverride(BuiltInSite());
  Config.keys = std::move(updateKeys);
}

void LauncherController::Start() {
  Guarded(view_, [this] {
    if (programFolder_) {
      // First of all: a launcher that does not know for sure where to update from and whom to
      // trust touches neither the network nor the client.
      try {
        Config = LoadLauncherConfig(*programFolder_, BuiltInConfig());
      } catch (const ConfigError& error) {
        view_.ShowMessage(ConfigErrorMessage(error));
        view_.RequestEnd();
        return;
      }
      Config.site = WithHostOverride(Config.site);
    }
    LogLauncherStart(Config);
    // The files an earlier install renamed aside because this program, the news program or
    // one of their libraries was running from them; by now nothing should hold them.
    if (const std::filesystem::path& own = platform::OwnProgramPath(); !own.empty()) {
      platform::RemoveSetAsideFiles(own.parent_path());
    }
    const std::optional<LauncherSettings> settings = LoadSettings();
    if (!settings) {
      view_.ShowMessage(platform::Tr("Settings", kClientBrokenMessage));
      view_.ShowMessage(platform::Tr("Settings", kSettingsBrokenMessage));
      view_.RequestEnd();
      return;
    }
    CurrentVersion = settings->version;
    ClientPath = settings->clientPath;
    if (const std::optional<std::uint32_t> chosen = LoadDownloadLimit()) {
      ApplyDownloadLimit(*chosen, "the player's choice");
    } else {
      const bool inFile = std::find(Config.fromFile.begin(), Config.fromFile.end(),
                                    "download_limit") != Config.fromFile.end();
      ApplyDownloadLimit(Config.downloadLimitKiB, inFile ? "veyrmoor.conf" : "the build's");
    }
    platform::LogInfo("settings: version " + CurrentVersion + ", client folder " + ClientPath +
                      ", registry " + platform::RegistryDescription());
    // Before anything touches the client: an install that was cut short (a kill, a power cut)
    // is undone, so the game finds its archives as they were. Another launcher's install in
    // progress is left alone; a recovery that fails is tried again by the next install, which
    // then reports why.
    LogRecovery(RecoverInstallation(ClientPath));
    FetchedServerInfo fetched =
        workers_.FetchServerInfo(Config.site.Url() + "info.txt", Config.keys, ClientPath);
    // The last accepted info.txt, read (and verified) once when the site gave none.
    std::string whyNoKept;
    std::optional<KeptServerInfo> kept;
    if (fetched.failure) {
      kept = LoadKeptServerInfo(Config.keys, whyNoKept);
      // The mirrors the last accepted info.txt names may serve the file the site cannot.
      if (FetchedServerInfo fromMirror = FetchFromKeptMirrors(kept, whyNoKept);
          !fromMirror.failure) {
        fetched = std::move(fromMirror);
      }
    }
    ServerInfo = std::move(fetched.info);
    if (!fetched.failure) {
      // Where the downloads of this start may go, before any of them is tried.
      std::string mirrors;
      for (const std::string& mirror : MirrorFolders(ServerInfo)) {
        mirrors += (mirrors.empty() ? "" : ", ") + platform::AddressForLog(mirror);
      }
      platform::LogInfo("mirrors: " + (mirrors.empty() ? std::string("none") : mirrors));
    }
    std::string status;
    if (fetched.failure) {
      // Start-up goes on: the player can still read the news, and the play button tells them
      // again that the server could not be reached.
      ConnectionFailed = true;
      ServerInfoFailed = fetched.failure;
      const ServerInfoFailure& failure = *fetched.failure;
      status = failure.expired           ? kInfoExpiredText
               : failure.siteUnreachable ? kSiteUnreachableText
                                         : kServerDataFailedText;
      // An outage, or a file the operator no longer vouches for (an old copy served on): the
      // game is still offered at the version last accepted, updates wait for a good file.
      if ((failure.siteUnreachable || failure.expired) &&
          UseKeptServerInfo(std::move(kept), whyNoKept)) {
        status = failure.expired ? kPlayWithExpiredInfoText : kPlayWithoutSiteText;
      }
      status = platform::Tr("LauncherController", status.c_str());
    } else {
      KeepAcceptedServerInfo(fetched);
    }
    view_.ShowSkin();
    InstallError = 0;
    view_.AllowNewsHosts(Config.newsHosts);
    view_.Navigate(Config.site.Url() + "News.html");
    if (!status.empty()) platform::LogInfo("start: status \"" + status + "\"");
    view_.SetStatusText(status);
    view_.CreateButtons();
    UpdatePlayButton();
  });
}

FetchedServerInfo LauncherController::FetchFromKeptMirrors(
    const std::optional<KeptServerInfo>& kept, const std::string& whyNot) {
  std::vector<std::string> urls;
  if (kept) {
    for (const std::string& folder : MirrorFolders(kept->info)) urls.push_back(folder + "info.txt");
  }
  FetchedServerInfo fetched;
  if (urls.empty()) {
    fetched.failure =
        ServerInfoFailure{"NoMirror", kept ? "the kept info.txt names no mirror" : whyNot};
    return fetched;
  }
  std::string list;
  for (const std::string& url : urls)
    list += (list.empty() ? "" : ", ") + platform::AddressForLog(url);
  platform::LogInfo("asking the mirrors of the kept info.txt: " + list);
  return workers_.FetchServerInfoFromMirrors(urls, Config.keys, ClientPath);
}

void LauncherController::KeepAcceptedServerInfo(const FetchedServerInfo& fetched) {
  // Only a copy: a folder that cannot be written costs the player the day the site is down,
  // not this start.
  try {
    KeepServerInfo(fetched.body, fetched.signature, SecondsNow());
  } catch (const std::exception& error) {
    platform::LogWarning(std::string("info.txt not kept: ") + error.what());
  }
}

bool LauncherController::UseKeptServerInfo(std::optional<KeptServerInfo> kept,
                                           const std::string& whyNot) {
  if (!kept) {
    platform::LogInfo("no info.txt from the site, " + whyNot +
                      ": updates and play wait for the site");
    return false;
  }
  const std::string keptVersion = kept->info.Value("version");
  const std::string acceptedAt =
      kept->acceptedAt ? platform::SignatureTimeText(*kept->acceptedAt) : "an unknown time";
  // Only the version the operator last signed is known to be one the realm servers take; an
  // older client must update first, and a client that is not on the chain is not guessed at.
  if (keptVersion != CurrentVersion) {
    platform::LogInfo("no info.txt from the site; the kept info.txt (accepted " + acceptedAt +
                      ") names version " + keptVersion + ", the client is at " + CurrentVersion +
                      ": updates and play wait for the site");
    return false;
  }
  platform::LogInfo("no info.txt from the site; playing with the kept info.txt accepted " +
                    acceptedAt + ", version " + keptVersion);
  ServerInfo = std::move(kept->info);
  ConnectionFailed = false;
  UsingKeptServerInfo = true;
  try {
    WriteRealmList(ServerInfo, ClientPath);
  } catch (const std::exception& error) {
    // The realm list from the last start is most likely this very line already.
    platform::LogWarning(std::string("realm list not written from the kept info.txt: ") +
                         error.what());
  }
  return true;
}

void LauncherController::UpdatePlayButton() {
  NextVersion = ServerInfo.Value(CurrentVersion);
  LatestVersion = ServerInfo.Value("version");
  platform::LogInfo("versions: installed " + CurrentVersion + ", next " + NextVersion +
                    ", newest " + LatestVersion +
                    (ConnectionFailed ? " (no server information)" : ""));
  view_.ShowPlayButtonLook(LatestVersion != CurrentVersion ? kUpdateLook : kPlayLook);
}

bool LauncherController::IsClientCurrent() const { return CurrentVersion == LatestVersion; }

void LauncherController::PlayButtonClick() {
  Guarded(view_, [this] {
    // One worker at a time: a second download would share the patch HTTP client, a second
    // install the same archives, and a check would find files half-patched or the game holding
    // them. The press is simply not taken while one runs.
    if (downloadRunning_ && downloadAhead_) {
      // The next step's patch is on its way already: the press makes it this step's download.
      if (!installRunning_) AdoptDownloadAhead();
      return;
    }
    if (repairRunning_ || workers_.Busy()) return;
    if (downloadPaused_) {
      // The menu continues it; a press must not start a step the player has just held back.
      view_.SetStatusText(platform::Tr("DownloadLimit", kDownloadPausedText));
      return;
    }
    if (ConnectionFailed) {
      view_.ShowMessage(platform::Tr("LauncherController", kConnectionFailedMessage));
    } else if (IsClientCurrent()) {
      LaunchGame();
    } else {
      StartUpdate();
    }
  });
}

bool LauncherController::LockForUpdate() {
  // The last step's install worker may still hold this launcher's own lock for a moment after
  // its report (the press that comes at once, steps_per_press=all): that is no other launcher.
  if (std::shared_ptr<const platform::FileLock> own = ownLock_.lock(); own && own->Held()) {
    installationLock_ = std::move(own);
    return true;
  }
  auto lock = std::make_shared<platform::FileLock>(LockInstallation(ClientPath));
  platform::LogInfo("install lock " + platform::DisplayPath(lock->Path()) + ": " +
                    (lock->Held() ? "taken"
                     : lock->GetState() == platform::FileLock::State::Busy
                         ? "held by another launcher"
                         : "not taken: " + lock->Error()));
  if (lock->GetState() == platform::FileLock::State::Busy) {
    view_.ShowMessage(platform::Tr("InstallationRecovery", kInstallationBusyText));
    return false;
  }
  // A lock that cannot be taken at all (the client's folder is not writable) is no reason to
  // stop here: the install takes it itself and reports what is wrong.
  installationLock_ = lock->Held() ? std::move(lock) : nullptr;
  ownLock_ = installationLock_;
  return true;
}

void LauncherController::StartUpdate() {
  if (!LockForUpdate()) return;
  const std::string tag = VersionTagOf(NextVersion);
  view_.Navigate(Config.site.Url() + "update_" + tag + ".html");
  const std::string patchFile = PatchFileOf(NextVersion);
  // Under the lock, so no other launcher is downloading into the same folder.
  RemoveStalePartialDownloads(patchFile);
  std::error_code ignored;
  if (std::filesystem::is_regular_file(platform::NativePath(patchFile), ignored)) {
    StartInstall();
    return;
  }
  const PatchSource source = PatchSourceOf(ServerInfo, Config.site.Url(), NextVersion);
  workers_.StartDownload({source.url, patchFile, Config.keys, source.manifest, source.mirrorUrls});
  downloadRunning_ = true;
  downloadStatus_ =
      platform::Arg(platform::Tr("LauncherController", "Загрузка обновления (%1)"), {NextVersion});
  view_.SetStatusText(downloadStatus_);
}

void LauncherController::StartInstall() {
  // The news program runs from files a patch may replace (on Windows it holds them); it ends
  // before the install touches anything and comes back when the install has ended.
  view_.InstallStarting();
  try {
    // The worker gets its own copies: nothing of the launcher state is read from its thread.
    workers_.StartInstall({NextVersion, ClientPath, Config.keys, installationLock_,
                           PatchSourceOf(ServerInfo, Config.site.Url(), NextVersion)});
  } catch (...) {
    view_.InstallEnded();
    throw;
  }
  installRunning_ = true;
  StartDownloadAhead();
}

void LauncherController::LaunchGame() {
  // One game at a time: presses while the game starts or runs (an impatient double click
  // above all) would each start another copy. Asked on every press, so a game that ended
  // before its watch said so is started again all the same.
  if (game_ && game_->Running()) return;
  // A game that cannot start throws, and the general error handler says why; the window then
  // keeps its news page awake and its status as it was.
  platform::LogInfo("game: starting " + ClientPath +
                    "\\Veyrmoor Client\\launcher.exe -runonce in " + ClientPath +
                    "\\Veyrmoor Client\\");
  game_ = platform::StartProgram(ClientPath + "\\Veyrmoor Client\\launcher.exe", "-runonce",
                                 ClientPath + "\\Veyrmoor Client\\");
  platform::LogInfo("game: started");
  view_.SetStatusText(platform::Tr("LauncherController", kGameStartingText));
  view_.GameStarted();
  workers_.WatchGame(game_, ++gameSerial_);
}

void LauncherController::Dispatch(const platform::Notification& message) {
  Guarded(view_, [&] {
    switch (message.number) {
      case WM_DOWNLOAD_DONE:
        WMDownloadDone(message);
        break;
      case WM_INSTALL_DONE:
        WMInstallDone(message);
        break;
      case WM_INSTALL_PROGRESS:
        WMInstallProgress(message);
        break;
      case WM_INSTALL_ERROR:
        WMInstallError(message);
        break;
      case WM_DOWNLOAD_ERROR:
        WMDownloadError(message);
        break;
      case WM_GAME_RUNNING:
        WMGameRunning(message);
        break;
      case WM_GAME_ENDED:
        WMGameEnded(message);
        break;
      case WM_REPAIR_PROGRESS:
        WMRepairProgress(message);
        break;
      case WM_REPAIR_DONE:
        WMRepairDone(message);
        break;
      default:
        break;
    }
  });
}

void LauncherController::WMDownloadDone(const platform::Notification&) {
  // The worker says done also after a failed download, and the error follows at once: a patch
  // that is not there is not installed, and the player is told why the download failed rather
  // than that the install found no file.
  if (downloadAhead_) {
    std::error_code ignored;
    if (std::filesystem::is_regular_file(platform::NativePath(PatchFileOf(aheadVersion_)),
                                         ignored)) {
      platform::LogInfo("downloaded ahead: " +
                        platform::DisplayPath(platform::NativePath(PatchFileOf(aheadVersion_))));
      downloadRunning_ = false;
      downloadAhead_ = false;
    }
    return;
  }
  downloadStatus_.clear();
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(platform::NativePath(PatchFileOf(NextVersion)), ignored)) {
    // The download still counts as running until its error has been told.
    platform::LogInfo("download of " +
                      platform::DisplayPath(platform::NativePath(PatchFileOf(NextVersion))) +
                      " did not finish: no install");
    return;
  }
  downloadRunning_ = false;
  // A pause that came too late: the patch is whole, and its install goes on as after any
  // download.
  downloadPaused_ = false;
  view_.SetStatusText(platform::Tr("LauncherController", "Загрузка завершена"));
  StartInstall();
}

void LauncherController::WMInstallDone(const platform::Notification& Message) {
  installationLock_.reset();
  installRunning_ = false;
  CurrentVersion = NextVersion;
  SaveVersion(CurrentVersion);
  platform::LogInfo("version " + CurrentVersion + " stored");
  InstallError = 0;
  // The step brought a new launcher: the new program takes over from here, starting as always
  // and showing the next step or the play look. The version is stored first, so the new one
  // does not offer this step again. One that cannot start leaves this one running as before.
  if (Message.wParam == kInstallReplacedLauncher) {
    try {
      workers_.StartNewLauncher();
      view_.RequestEnd();
      return;
    } catch (const platform::LaunchError& error) {
      view_.ShowGeneralError(platform::Arg(
          platform::Tr("LauncherController", kNewLauncherNotStarted), {error.what()}));
    }
  }
  view_.InstallEnded();
  if (!IsClientCurrent()) {
    UpdatePlayButton();
    if (Config.stepsPerPress == StepsPerPress::kAll) {
      // The operator chose one press for the whole chain: the next step goes on by itself.
      platform::LogInfo("steps_per_press=all: going on to " + NextVersion);
      if (downloadRunning_ && downloadAhead_) {
        AdoptDownloadAhead();
      } else if (!downloadRunning_) {
        StartUpdate();
      }
    }
    return;
  }
  view_.ShowPlayButtonLook(kPlayLook);
  view_.SetStatusText(platform::Tr("LauncherController", "Обновление успешно установлено"));
}

void LauncherController::WMInstallProgress(const platform::Notification& Message) {
  if (Message.wParam == 0) {
    view_.SetGaugeProgress(ParameterValue(Message.lParam));
  } else if (Message.wParam == 1) {
    const std::int32_t maximum = ParameterValue(Message.lParam);
    view_.SetGaugeMaximum(maximum);
    transferTotal_ = maximum;
  }
}

void LauncherController::WMInstallError(const platform::Notification& Message) {
  installationLock_.reset();
  installRunning_ = false;
  // The next step cannot follow a step that failed; its part stays for a later press.
  if (downloadRunning_ && downloadAhead_) workers_.PauseDownload();
  view_.InstallEnded();
  // The worker hands its detail over with the report instead of writing it from its thread.
  ErrorDetail = Message.text;
  view_.SetStatusText(platform::Tr("LauncherController", "Ошибка (нажмите для информации)"));
  InstallError = ParameterValue(Message.lParam);
}

void LauncherController::WMDownloadError(const platform::Notification& Message) {
  if (downloadAhead_) {
    // The press that needs this patch fetches it again (continuing the part) and tells the
    // player then, if it fails again; the install's lock is not this download's.
    platform::LogWarning("download ahead of " + aheadVersion_ + " ended: " + Message.text);
    downloadRunning_ = false;
    downloadAhead_ = false;
    return;
  }
  installationLock_.reset();
  downloadStatus_.clear();
  downloadRunning_ = false;
  if (downloadPaused_) {
    // The end of the transfer the player paused: its part is kept, and Continue resumes it.
    platform::LogInfo("download paused: " + Message.text);
    view_.HideSizeText();
    view_.SetStatusText(platform::Tr("DownloadLimit", kDownloadPausedText));
    return;
  }
  DownloadErrorText = Message.text;
  view_.SetStatusText(platform::Tr("LauncherController", "Ошибка загруки патча"));
  view_.HideSizeText();
  const std::string address = Config.manualDownload.empty()
                                  ? ManualDownloadAddress(Config.site, NextVersion)
                                  : Config.manualDownload;
  const std::string text =
      platform::Arg(platform::Tr("LauncherController",
                                 "Во время загрузки патча, была обнаружена ошибка\r\nВы можете "
                                 "попробовать скачать снова, или же скачать патч в ручную по этой "
                                 "ссылке:\r\n%1\r\nПодробная информация об ошибке:\r\n%2"),
                    {address, DownloadErrorText});
  //: The caption of the box that says a patch could not be downloaded.
  view_.ShowErrorBox(platform::Tr("LauncherController", "Error"), text);
}

void LauncherController::WMGameRunning(const platform::Notification& Message) {
  if (Message.wParam != gameSerial_ || !game_) return;
  view_.SetStatusText(platform::Tr("LauncherController", kGameRunningText));
}

void LauncherController::WMGameEnded(const platform::Notification& Message) {
  if (Message.wParam != gameSerial_ || !game_) return;
  platform::LogInfo("the game has ended" + (Message.text.empty() ? "" : ": " + Message.text));
  game_.reset();
  view_.SetStatusText("");
}

RepairMenuItem LauncherController::RepairItem() {
  if (repairRunning_) return {platform::Tr("RepairTexts", kCancelRepairItemText), true};
  // The most useful reason first: one that goes by itself, then one the player can act on.
  if (workers_.Busy()) return UnavailableRepairItem(RepairUnavailable::kBusy);
  // The kept info.txt names the client's list, but the files would come from the site that
  // cannot be reached.
  if (ConnectionFailed || UsingKeptServerInfo) {
    return UnavailableRepairItem(RepairUnavailable::kNoServerInfo);
  }
  if (!IsClientCurrent()) return UnavailableRepairItem(RepairUnavailable::kNotCurrent);
  const PatchManifestEntry list = ManifestEntryOf(ServerInfo, ClientListName(CurrentVersion));
  if (list.size.empty() || list.sha256.empty()) {
    return UnavailableRepairItem(RepairUnavailable::kNoList);
  }
  // A file the game holds open may not be replaced (Windows refuses), and one it writes
  // would be found wrong.
  if (game_ && game_->Running()) return UnavailableRepairItem(RepairUnavailable::kGameRunning);
  return {platform::Tr("RepairTexts", kRepairItemText), true};
}

void LauncherController::RepairItemClick() {
  Guarded(view_, [this] {
    // Asked again: the state may have changed while the menu was open.
    const RepairMenuItem item = RepairItem();
    if (!item.enabled) return;
    if (repairRunning_) {
      CancelRepair();
    } else {
      StartRepair();
    }
  });
}

void LauncherController::StartRepair() {
  // Under the installation's lock from the start: another launcher's install would change the
  // files while they are checked.
  if (!LockForUpdate()) return;
  RepairJob job;
  job.clientPath = ClientPath;
  job.siteFolder = Config.site.Url();
  job.mirrorFolders = MirrorFolders(ServerInfo);
  job.list = ManifestEntryOf(ServerInfo, ClientListName(CurrentVersion));
  job.updateKeys = Config.keys;
  job.installationLock = installationLock_;
  platform::LogInfo("repair: checking " + ClientPath + " against " + job.siteFolder +
                    job.list.fileName + " (" + job.list.size + " bytes, sha256 " + job.list.sha256 +
                    ")");
  try {
    workers_.StartRepair(job);
  } catch (...) {
    installationLock_.reset();
    throw;
  }
  repairRunning_ = true;
  view_.SetGaugeProgress(0);
  view_.SetGaugeMaximum(100);
  view_.SetStatusText(platform::Tr("LauncherController", kRepairStartingText));
}

void LauncherController::CancelRepair() {
  if (!repairRunning_) return;
  platform::LogInfo("repair: cancelled by the player");
  workers_.CancelRepair();
}

void LauncherController::WMRepairProgress(const platform::Notification& Message) {
  const std::optional<RepairProgress> progress = RepairProgress::FromText(Message.text);
  if (!progress || !repairRunning_) return;
  const auto total = static_cast<std::int64_t>(
      std::min<std::uint64_t>(progress->bytesTotal, std::numeric_limits<std::int64_t>::max()));
  const auto done = static_cast<std::int64_t>(std::min<std::uint64_t>(progress->bytesDone, total));
  const GaugeScale scale = ScaleForGauge(total, done);
  view_.SetGaugeMaximum(scale.maximum);
  view_.SetGaugeProgress(scale.position);
  view_.ShowSizeText(FormatSize(done) + " \\ " + FormatSize(total));
  view_.SetStatusText(RepairStatusText(*progress));
}

void LauncherController::WMRepairDone(const platform::Notification& Message) {
  // A report of no check this launcher started changes nothing (the lock above all, which an
  // update may hold by then).
  if (!std::exchange(repairRunning_, false)) return;
  installationLock_.reset();
  std::optional<RepairReport> report = RepairReport::FromText(Message.text);
  if (!report) {
    report.emplace();
    report->error = "Class: RepairReportError\r\nMessage: the check's report does not read";
  }
  platform::LogInfo("repair: " + std::string(report->cancelled ? "cancelled, " : "") +
                    std::to_string(report->checked) + " files checked, " +
                    std::to_string(report->wrong) + " wrong, " + std::to_string(report->repaired) +
                    " repaired" + (report->error.empty() ? "" : ", error: " + report->error));
  for (const auto& [path, why] : report->failed) {
    platform::LogWarning("repair: not repaired: " + path + ": " + why);
  }
  // The window as it was before the check, the box on top of it.
  view_.HideSizeText();
  view_.SetGaugeProgress(0);
  view_.SetGaugeMaximum(100);
  view_.SetStatusText("");
  UpdatePlayButton();
  const RepairOutcomeBox box = RepairReportBox(*report);
  if (box.error) {
    view_.ShowErrorBox(platform::ApplicationTitle(), box.text);
  } else {
    view_.ShowInformation(box.text);
  }
}

void LauncherController::StatusLabelClick() {
  Guarded(view_, [this] { view_.ShowMessage(InstallErrorExplanation(InstallError, ErrorDetail)); });
}

void LauncherController::DownloaderWorkBegin(std::int64_t AWorkCountMax) {
  Guarded(view_, [&] {
    rate_.Begin();
    rateShown_ = TransferRate::Clock::now();
    // A download ahead runs beside the install, which has the gauge.
    if (downloadAhead_) {
      aheadTotal_ = AWorkCountMax;
      return;
    }
    view_.SetGaugeProgress(0);
    view_.SetGaugeMaximum(ScaleForGauge(AWorkCountMax, 0).maximum);
    transferTotal_ = AWorkCountMax;
  });
}

void LauncherController::DownloaderWork(std::int64_t AWorkCount) {
  Guarded(view_, [&] {
    if (downloadAhead_) return;
    view_.SetGaugeProgress(ScaleForGauge(transferTotal_, AWorkCount).position);
    view_.ShowSizeText(FormatSize(AWorkCount) + " \\ " + FormatSize(transferTotal_));
    const TransferRate::Clock::time_point now = TransferRate::Clock::now();
    rate_.Add(AWorkCount, now);
    if (downloadStatus_.empty() || now - rateShown_ < std::chrono::seconds(1)) return;
    if (const std::optional<double> speed = rate_.BytesPerSecond()) {
      rateShown_ = now;
      const std::int64_t left = transferTotal_ > AWorkCount ? transferTotal_ - AWorkCount : 0;
      //: The status line during a download: %1 what downloads, %2 its speed and time left.
      view_.SetStatusText(platform::Arg(platform::Tr("LauncherController", "%1 — %2"),
                                        {downloadStatus_, RateText(*speed, left)}));
    }
  });
}

void LauncherController::DownloaderWorkEnd() {
  Guarded(view_, [this] {
    if (downloadAhead_) return;
    view_.HideSizeText();
    // The speed of a reading that ended says nothing of the next host's.
    if (!downloadStatus_.empty()) view_.SetStatusText(downloadStatus_);
  });
}

void LauncherController::StartDownloadAhead() {
  const std::string after = ServerInfo.Value(NextVersion);
  if (!Config.downloadAhead || after.empty() || downloadRunning_ || UsingKeptServerInfo) return;
  const std::string patchFile = PatchFileOf(after);
  std::error_code ignored;
  if (std::filesystem::is_regular_file(platform::NativePath(patchFile), ignored)) return;
  const PatchSource source = PatchSourceOf(ServerInfo, Config.site.Url(), after);
  platform::LogInfo("download ahead: " + after + " while " + NextVersion + " installs");
  workers_.StartDownload({source.url, patchFile, Config.keys, source.manifest, source.mirrorUrls});
  downloadRunning_ = true;
  downloadAhead_ = true;
  aheadVersion_ = after;
  aheadTotal_ = 0;
}

bool LauncherController::AdoptDownloadAhead() {
  if (aheadVersion_ != NextVersion) return false;
  if (!LockForUpdate()) return false;
  platform::LogInfo("download ahead of " + aheadVersion_ + " taken over by the press");
  downloadAhead_ = false;
  view_.Navigate(Config.site.Url() + "update_" + VersionTagOf(NextVersion) + ".html");
  transferTotal_ = aheadTotal_;
  view_.SetGaugeProgress(0);
  view_.SetGaugeMaximum(ScaleForGauge(transferTotal_, 0).maximum);
  downloadStatus_ =
      platform::Arg(platform::Tr("LauncherController", "Загрузка обновления (%1)"), {NextVersion});
  view_.SetStatusText(downloadStatus_);
  return true;
}

DownloadMenuItem LauncherController::DownloadItem() const {
  const std::string pause = platform::Tr("DownloadLimit", kPauseDownloadText);
  if (downloadPaused_) {
    return {platform::Tr("DownloadLimit", kContinueDownloadText), !downloadRunning_, true};
  }
  if (downloadRunning_ && !downloadAhead_) return {pause, true, true};
  return {pause, false, false};
}

void LauncherController::DownloadItemClick() {
  Guarded(view_, [this] {
    if (downloadPaused_) {
      // Until the paused transfer's worker has ended, its part is still being written.
      if (downloadRunning_) return;
      platform::LogInfo("download: continued by the player");
      downloadPaused_ = false;
      StartUpdate();
      return;
    }
    if (!downloadRunning_ || downloadAhead_) return;
    platform::LogInfo("download: paused by the player");
    downloadPaused_ = true;
    downloadStatus_.clear();
    workers_.PauseDownload();
    view_.SetStatusText(platform::Tr("DownloadLimit", kDownloadPausedText));
  });
}

void LauncherController::ApplyDownloadLimit(std::int64_t kibPerSecond, const char* from) {
  downloadLimitKiB_ = std::clamp<std::int64_t>(kibPerSecond, 0, kMaxDownloadLimitKiB);
  platform::RateLimit::Downloads().SetBytesPerSecond(downloadLimitKiB_ * 1024);
  platform::LogInfo("download limit: " +
                    (downloadLimitKiB_ == 0 ? std::string("none")
                                            : std::to_string(downloadLimitKiB_) + " KiB/s") +
                    " (" + from + ")");
}

void LauncherController::SetDownloadLimit(std::int64_t kibPerSecond) {
  Guarded(view_, [&] {
    ApplyDownloadLimit(kibPerSecond, "the player's choice");
    try {
      SaveDownloadLimit(static_cast<std::uint32_t>(downloadLimitKiB_));
    } catch (const platform::RegistryError& error) {
      platform::LogWarning(std::string("download limit: not kept for the next start: ") +
                           error.what());
    }
  });
}

}  // namespace update
