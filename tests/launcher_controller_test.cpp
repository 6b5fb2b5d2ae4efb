// ctest-labels: registry
// The launcher controller's decisions, without a window: a recording view stands where the
// window would be (every box the player would see included) and a recording starter takes the
// workers' jobs. The registry is a real one of the test's own (the text store on Linux, the
// Wine prefix's registry on Windows).
#include "update/controller/launcher_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "platform/net/rate_limit.h"
#include "platform/process/launch.h"
#include "platform/registry/registry.h"
#include "platform/text/display_text.h"
#include "platform/text/locale.h"
#include "support/recording_view.h"
#include "support/temp_dir.h"
#include "update/install/installation_recovery.h"
#include "update/settings/settings.h"
#include "update/site/kept_server_info.h"
#include "update/site/site_address.h"
#include "update/workers/worker_notifications.h"

using namespace update;

namespace {

namespace fs = std::filesystem;

class RecordingWorkers : public WorkerStarter {
 public:
  std::vector<std::variant<DownloadJob, InstallJob>> started;
  std::vector<RepairJob> repairs;
  int repairCancels = 0;
  bool busy = false;
  std::string info;  // what the start-up's fetch "brings"; empty: it fails with `failure`
  ServerInfoFailure failure{"HttpStatusError", "HTTP/1.1 404 Not Found"};
  std::vector<std::string> fetchedFrom;  // the addresses the start-up's fetch was given
  FetchedServerInfo FetchServerInfo(const std::string& url, const platform::TrustedKeys&,
                                    const std::string&) override {
    fetchedFrom.push_back(url);
    FetchedServerInfo fetched;
    if (info.empty()) {
      fetched.failure = failure;
    } else {
      fetched.info.Load(info);
      fetched.body = info;
    }
    return fetched;
  }
  void StartDownload(const DownloadJob& job) override { started.push_back(job); }
  int pauses = 0;
  void PauseDownload() override { ++pauses; }
  void StartInstall(const InstallJob& job) override { started.push_back(job); }
  void StartRepair(const RepairJob& job) override { repairs.push_back(job); }
  void CancelRepair() override { ++repairCancels; }
  bool Busy() override { return busy; }
  // The games handed to the watch, with their serial numbers.
  std::vector<std::pair<std::shared_ptr<platform::StartedProgram>, std::intptr_t>> watched;
  void WatchGame(std::shared_ptr<platform::StartedProgram> game, std::intptr_t serial) override {
    watched.emplace_back(std::move(game), serial);
  }
  // What starting the new launcher does: nothing (it started), or the error it throws.
  std::optional<std::string> newLauncherFails;
  int newLaunchers = 0;
  void StartNewLauncher() override {
    if (newLauncherFails) throw platform::LaunchError(*newLauncherFails);
    ++newLaunchers;
  }
};

const char kChain[] =
    "server=x\r\nversion=0.85.0\r\n0.83.0=0.84.0\r\nmirror=http://m1.example/v\r\n"
    "0.84.0=0.85.0\r\nmirror=https://m2.example/\r\n";

// A controller over a launcher folder of its own (patches\ inside), with the settings key the
// client's installer makes.
class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest() : previous_(fs::current_path()) {
    // Sizes read the same whatever the machine's locale (the Windows stage runs in Russian).
    platform::SetUserNumberFormat({".", ","});
    fs::current_path(folder_.Path());
    fs::create_directory("patches");
    platform::Registry registry(platform::RegistryRoot::CurrentUser);
    registry.OpenKey(kSettingsKey, true);
    registry.WriteString("version", "0.83.0");
    controller_.ClientPath = LauncherPathText(folder_ / "client");
  }
  ~ControllerTest() override {
    fs::current_path(previous_);
    platform::ResetUserNumberFormat();
  }

  // A shell script standing in for the game, where the controller starts it.
  fs::path PutGame(const std::string& script) const {
    const fs::path game = folder_ / "client" / "Veyrmoor Client" / "launcher.exe";
    fs::create_directories(game.parent_path());
    WriteFileBytes(game, script);
    fs::permissions(game, fs::perms::owner_all, fs::perm_options::add);
    return game;
  }

  void Serve(const std::string& info, const std::string& current) {
    controller_.ServerInfo.Load(info);
    controller_.CurrentVersion = current;
    controller_.UpdatePlayButton();
    view_.calls.clear();
  }
  std::string StoredVersion() {
    platform::Registry registry(platform::RegistryRoot::CurrentUser);
    registry.OpenKey(kSettingsKey, false);
    return registry.ReadString("version");
  }

  TempDir folder_;
  TempRegistry registry_;
  fs::path previous_;
  RecordingView view_;
  RecordingWorkers workers_;
  LauncherController controller_{view_, workers_, std::nullopt};
};

TEST_F(ControllerTest, UpdatePlayButtonChoosesTheLookFromTheChain) {
  struct Case {
    std::string info, current, next, latest, look;
  };
  const Case cases[] = {
      {kChain, "0.83.0", "0.84.0", "0.85.0", "Обновить клиент"},
      {kChain, "0.85.0", "", "0.85.0", "Начать игру"},
      {kChain, "0.84.0", "0.85.0", "0.85.0", "Обновить клиент"},
      // Versions are whole texts: another case or a shorter form is another version.
      {kChain, "0.85.0 ", "", "0.85.0", "Обновить клиент"},
      {"VERSION=0.85.0\r\n0.83.0=0.84.0\r\n", "0.83.0", "0.84.0", "0.85.0", "Обновить клиент"},
      {"version=0.84\r\n", "0.84.0", "", "0.84", "Обновить клиент"},
      // No "version" line: the update look, unless the installed version is empty too.
      {"0.83.0=0.84.0\r\n", "0.83.0", "0.84.0", "", "Обновить клиент"},
      {"", "", "", "", "Начать игру"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info + " / " + c.current);
    controller_.ServerInfo.Load(c.info);
    controller_.CurrentVersion = c.current;
    controller_.UpdatePlayButton();
    EXPECT_EQ(controller_.NextVersion, c.next);
    EXPECT_EQ(controller_.LatestVersion, c.latest);
    EXPECT_EQ(view_.look, c.look);
    EXPECT_EQ(controller_.IsClientCurrent(), c.current == c.latest);
  }
}

TEST_F(ControllerTest, APressTakesOneStepOrStartsTheGameOrSaysWhy) {
  const std::string site = UpdateSite();
  struct Case {
    std::string what;
    std::string current;
    bool busy = false;
    bool connectionFailed = false;
    bool patchOnDisk = false;
    std::vector<std::string> calls = {};
    std::vector<std::string> boxes = {};
    std::string started = "";  // "download URL -> FILE", "install VERSION", or empty
  };
  const Case cases[] = {
      {.what = "a worker runs: the press is not taken", .current = "0.83.0", .busy = true},
      {.what = "connection failed, even when current",
       .current = "0.85.0",
       .connectionFailed = true,
       .boxes = {"Во время загрузки клиента возникла ошибка подключения.\r\nПопробуйте "
                 "перезагрузить клиент"}},
      {.what = "patch missing: notes, download, status",
       .current = "0.83.0",
       .calls = {"navigate " + site + "update_0_84_0.html", "status Загрузка обновления (0.84.0)"},
       .started = "download " + site + "patch_0_84_0.mpq -> patches\\patch_0_84_0.mpq"},
      {.what = "patch on disk: notes and install, status unchanged",
       .current = "0.83.0",
       .patchOnDisk = true,
       .calls = {"navigate " + site + "update_0_84_0.html"},
       .started = "install 0.84.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Serve(kChain, c.current);
    workers_.started.clear();
    workers_.busy = c.busy;
    controller_.ConnectionFailed = c.connectionFailed;
    if (c.patchOnDisk) WriteFileBytes("patches/patch_0_84_0.mpq", "MPQ");
    view_.boxes.clear();

    controller_.PlayButtonClick();
    EXPECT_EQ(view_.calls, c.calls);
    EXPECT_EQ(view_.boxes, c.boxes);
    std::string started;
    for (const auto& job : workers_.started) {
      if (const auto* download = std::get_if<DownloadJob>(&job)) {
        started = "download " + download->url + " -> " + download->fileName;
        EXPECT_EQ(download->manifest.fileName, "patch_0_84_0.mpq");
        // The mirrors follow the update site, in info.txt's order.
        EXPECT_EQ(download->mirrorUrls,
                  (std::vector<std::string>{"http://m1.example/v/patch_0_84_0.mpq",
                                            "https://m2.example/patch_0_84_0.mpq"}));
      } else {
        const auto& install = std::get<InstallJob>(job);
        started = "install " + install.nextVersion;
        EXPECT_EQ(install.clientPath, controller_.ClientPath);
      }
    }
    EXPECT_EQ(started, c.started);
    fs::remove("patches/patch_0_84_0.mpq");
  }
}

TEST_F(ControllerTest, APressWhileAnotherLauncherUpdatesTheClientSaysSoAndStartsNothing) {
  fs::create_directories(folder_ / "client");
  Serve(kChain, "0.83.0");
  const platform::FileLock other = LockInstallation(controller_.ClientPath);
  ASSERT_TRUE(other.Held());
  controller_.PlayButtonClick();
  EXPECT_EQ(view_.boxes, std::vector<std::string>{kInstallationBusyText});
  EXPECT_TRUE(view_.calls.empty());
  EXPECT_TRUE(workers_.started.empty());
}

TEST_F(ControllerTest, TheStepHoldsTheInstallationUntilItsInstallEnds) {
  fs::create_directories(folder_ / "client");
  Serve(kChain, "0.83.0");
  controller_.PlayButtonClick();  // the download starts
  EXPECT_EQ(LockInstallation(controller_.ClientPath).GetState(), platform::FileLock::State::Busy);
  WriteFileBytes("patches/patch_0_84_0.mpq", "MPQ");  // what the download brought
  controller_.Dispatch({WM_DOWNLOAD_DONE, 0, 0, {}});
  ASSERT_EQ(workers_.started.size(), 3u);  // the install, and the next step's download ahead
  {
    const InstallJob& install = std::get<InstallJob>(workers_.started[1]);
    ASSERT_TRUE(install.installationLock);  // the install works under the press's lock
    EXPECT_TRUE(install.installationLock->Held());
  }
  // The news program has ended before the install began, and comes back after it.
  EXPECT_EQ(view_.news, std::vector<std::string>{"hold"});
  workers_.started.clear();  // the worker is done with it
  controller_.Dispatch({WM_INSTALL_DONE, 0, 0, {}});
  EXPECT_EQ(view_.news, (std::vector<std::string>{"hold", "release"}));
  EXPECT_TRUE(LockInstallation(controller_.ClientPath).Held());
}

// Pause ends the transfer and the worker's report of it is no failure; while paused a press
// starts nothing; continue starts the same step's download again (which resumes the part). A
// pause that comes as the patch is already whole lets its install go on.
TEST_F(ControllerTest, APausedDownloadWaitsForContinueAndIsNoFailure) {
  fs::create_directories(folder_ / "client");
  Serve(kChain, "0.83.0");
  EXPECT_FALSE(controller_.DownloadItem().visible);
  controller_.PlayButtonClick();
  ASSERT_EQ(workers_.started.size(), 1u);
  EXPECT_EQ(controller_.DownloadItem(), (DownloadMenuItem{"Приостановить загрузку", true, true}));

  controller_.DownloadItemClick();
  EXPECT_EQ(workers_.pauses, 1);
  EXPECT_EQ(view_.status, "Загрузка приостановлена");
  // Until the worker has ended, continuing would race its last writes.
  EXPECT_EQ(controller_.DownloadItem(), (DownloadMenuItem{"Продолжить загрузку", false, true}));
  controller_.Dispatch({WM_DOWNLOAD_DONE, 0, 0, {}});
  EXPECT_FALSE(controller_.DownloadItem().enabled);
  controller_.Dispatch(
      {WM_DOWNLOAD_ERROR, 0, 0, "Class: HttpAbortedError\r\nMessage: The transfer was aborted."});
  EXPECT_TRUE(view_.boxes.empty());
  EXPECT_EQ(view_.status, "Загрузка приостановлена");
  EXPECT_EQ(controller_.DownloadItem(), (DownloadMenuItem{"Продолжить загрузку", true, true}));
  // The play button does not start the step the player held back.
  controller_.PlayButtonClick();
  EXPECT_EQ(workers_.started.size(), 1u);

  controller_.DownloadItemClick();
  ASSERT_EQ(workers_.started.size(), 2u);
  EXPECT_EQ(std::get<DownloadJob>(workers_.started[1]).fileName,
            std::get<DownloadJob>(workers_.started[0]).fileName);
  EXPECT_EQ(view_.status, "Загрузка обновления (0.84.0)");
  EXPECT_EQ(controller_.DownloadItem(), (DownloadMenuItem{"Приостановить загрузку", true, true}));

  // Paused too late: the patch arrived whole, and it is installed as usual.
  controller_.DownloadItemClick();
  WriteFileBytes("patches/patch_0_84_0.mpq", "MPQ");
  controller_.Dispatch({WM_DOWNLOAD_DONE, 0, 0, {}});
  ASSERT_EQ(workers_.started.size(), 4u);  // and the next step's download ahead
  EXPECT_TRUE(std::holds_alternative<InstallJob>(workers_.started[2]));
  EXPECT_FALSE(controller_.DownloadPaused());
  EXPECT_FALSE(controller_.DownloadItem().visible);
}

// While a step installs, the next step's patch downloads: quietly (the install has the gauge,
// the download holds no lock and a failure is no box), and the press for the next step takes it
// over where it stands, or installs at once when it is there.
TEST_F(ControllerTest, TheNextStepDownloadsWhileThisOneInstalls) {
  fs::create_directories(folder_ / "client");
  const auto download = [&](std::size_t i) {
    return std::get<DownloadJob>(workers_.started.at(i));
  };
  const auto pressAndInstall = [&] {
    Serve(kChain, "0.83.0");
    workers_.started.clear();
    controller_.PlayButtonClick();
    WriteFileBytes("patches/patch_0_84_0.mpq", "MPQ");
    controller_.Dispatch({WM_DOWNLOAD_DONE, 0, 0, {}});
    ASSERT_EQ(workers_.started.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<InstallJob>(workers_.started[1]));
    EXPECT_EQ(download(2).fileName, "patches\\patch_0_85_0.mpq");
    EXPECT_EQ(download(2).mirrorUrls,
              (std::vector<std::string>{"http://m1.example/v/patch_0_85_0.mpq",
                                        "https://m2.example/patch_0_85_0.mpq"}));
    // Its progress is not the install's: nothing of it reaches the gauge or the size label.
    view_.gaugeMaximum = 100;
    controller_.DownloaderWorkBegin(1000);
    controller_.DownloaderWork(400);
    EXPECT_EQ(view_.gaugeMaximum, 100);
    EXPECT_EQ(view_.sizeText, "");
    EXPECT_FALSE(controller_.DownloadItem().visible);
  };
  {
    SCOPED_TRACE("the press takes the running download over");
    pressAndInstall();
    controller_.PlayButtonClick();  // while the install runs: nothing
    // The install worker still holds the press's lock while its report is handled, and a
    // moment after: the next press is this launcher's own, not another's.
    controller_.Dispatch({WM_INSTALL_DONE, 0, 0, {}});
    EXPECT_EQ(StoredVersion(), "0.84.0");
    view_.calls.clear();
    controller_.PlayButtonClick();
    EXPECT_EQ(workers_.started.size(), 3u) << "no second download of the same patch";
    EXPECT_EQ(view_.status, "Загрузка обновления (0.85.0)");
    EXPECT_EQ(view_.gaugeMaximum, 1000);
    EXPECT_EQ(controller_.DownloadItem(), (DownloadMenuItem{"Приостановить загрузку", true, true}));
    EXPECT_EQ(LockInstallation(controller_.ClientPath).GetState(), platform::FileLock::State::Busy);
    WriteFileBytes("patches/patch_0_85_0.mpq", "MPQ");
    controller_.Dispatch({WM_DOWNLOAD_DONE, 0, 0, {}});
    ASSERT_EQ(workers_.started.size(), 4u);
    EXPECT_EQ(std::get<InstallJob>(workers_.started[3]).nextVersion, "0.85.0");
    controller_.Dispatch({WM_INSTALL_DONE, 0, 0, {}});
    fs::remove("patches/patch_0_84_0.mpq");
    fs::remove("patches/patch_0_85_0.mpq");
  }
  {
    SCOPED_TRACE("the install fails: the download ahead stops, quietly");
    SaveVersion("0.83.0");
    workers_.pauses = 0;
    pressAndInstall();
    controller_.Dispatch({WM_INSTALL_ERROR, 0, 3, "Class: X\r\nMessage: y"});
    EXPECT_EQ(workers_.pauses, 1);
    controller_.Dispatch({WM_DOWNLOAD_DONE, 0, 0, {}});
    controller_.Dispatch(
        {WM_DOWNLOAD_ERROR, 0, 0, "Class: HttpAbortedError\r\nMessage: The transfer was aborted."});
    EXPECT_TRUE(view_.boxes.empty());
    EXPECT_EQ(view_.status, "Ошибка (нажмите для информации)");
  }
}

// steps_per_press=all: one press, and each step follows the last, its notes page shown.
TEST_F(ControllerTest, OnePressCanCarryTheClientThroughTheWholeChain) {
  fs::create_directories(folder_ / "client");
  controller_.Config.stepsPerPress = StepsPerPress::kAll;
  Serve(kChain, "0.83.0");
  controller_.PlayButtonClick();
  WriteFileBytes("patches/patch_0_84_0.mpq", "MPQ");
  controller_.Dispatch({WM_DOWNLOAD_DONE, 0, 0, {}});
  ASSERT_EQ(workers_.started.size(), 3u);
  // The next patch arrives before the install ends: its install follows at once.
  WriteFileBytes("patches/patch_0_85_0.mpq", "MPQ");
  controller_.Dispatch({WM_DOWNLOAD_DONE, 0, 0, {}});
  view_.calls.clear();
  controller_.Dispatch({WM_INSTALL_DONE, 0, 0, {}});
  ASSERT_EQ(workers_.started.size(), 4u);
  EXPECT_EQ(std::get<InstallJob>(workers_.started[3]).nextVersion, "0.85.0");
  EXPECT_NE(std::find(view_.calls.begin(), view_.calls.end(),
                      "navigate " + UpdateSite() + "update_0_85_0.html"),
            view_.calls.end())
      << "the step's notes page";
  controller_.Dispatch({WM_INSTALL_DONE, 0, 0, {}});
  EXPECT_EQ(StoredVersion(), "0.85.0");
  EXPECT_EQ(workers_.started.size(), 4u);
}

// A step that replaced the launcher's own program: the new one is started once the version is
// stored, and this one ends; one that cannot start leaves this one running, saying so.
TEST_F(ControllerTest, AnInstallThatReplacedTheLauncherRestartsIntoTheNewOne) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the new launcher does not start" : "the new launcher starts");
    Serve(kChain, "0.84.0");
    controller_.NextVersion = "0.85.0";
    view_.generalErrors.clear();
    workers_.newLaunchers = 0;
    if (fails) workers_.newLauncherFails = "Cannot start 'launcher': No such file";
    controller_.Dispatch({WM_INSTALL_DONE, kInstallReplacedLauncher, 0, {}});
    EXPECT_EQ(StoredVersion(), "0.85.0");
    if (!fails) {
      EXPECT_EQ(workers_.newLaunchers, 1);
      EXPECT_EQ(view_.calls, std::vector<std::string>{"end"});
      EXPECT_TRUE(view_.generalErrors.empty());
    } else {
      EXPECT_EQ(workers_.newLaunchers, 0);
      EXPECT_EQ(std::count(view_.calls.begin(), view_.calls.end(), "end"), 0);
      ASSERT_EQ(view_.generalErrors.size(), 1u);
      EXPECT_NE(view_.generalErrors[0].find("Cannot start 'launcher': No such file"),
                std::string::npos);
      EXPECT_EQ(view_.look, kPlayLook.hint);  // the old launcher goes on as after any step
    }
  }
}

TEST_F(ControllerTest, AGameThatCannotStartIsToldInTheGeneralErrorBoxAndNothingElseHappens) {
  Serve(kChain, "0.85.0");
  // The game is not there: what the player is told comes from starting it, and the window
  // keeps its news page awake.
  controller_.PlayButtonClick();
  ASSERT_EQ(view_.generalErrors.size(), 1u);
  const std::string game = controller_.ClientPath + "\\Veyrmoor Client\\launcher.exe";
  EXPECT_TRUE(view_.generalErrors[0].starts_with("Cannot start '" +
                                                 platform::DisplayTextFromSystem(game) + "': "))
      << view_.generalErrors[0];
  EXPECT_TRUE(view_.boxes.empty());
  EXPECT_TRUE(workers_.started.empty());
  EXPECT_TRUE(view_.calls.empty());
}

#ifndef _WIN32  // a shell script stands in for the game
TEST_F(ControllerTest, AGameThatStartsIsToldToTheViewOnce) {
  Serve(kChain, "0.85.0");
  PutGame("#!/bin/sh\nexit 0\n");

  controller_.PlayButtonClick();
  EXPECT_EQ(view_.calls, (std::vector<std::string>{"status Игра запускается...", "game started"}));
  EXPECT_TRUE(workers_.started.empty());
  EXPECT_EQ(workers_.watched.size(), 1u);
}

// A stand-in game that notes each start and runs until the test lets it end.
class GameControllerTest : public ControllerTest {
 protected:
  GameControllerTest() {
    Serve(kChain, "0.85.0");
    PutGame(
        "#!/bin/sh\necho started >> started.log\n"
        "while [ ! -e end ] && [ -e launcher.exe ]; do sleep 0.02; done\n");
  }
  ~GameControllerTest() override {
    WriteFileBytes(Folder() / "end", "");  // no stand-in outlives the test
  }
  fs::path Folder() const { return folder_ / "client" / "Veyrmoor Client"; }
  std::size_t Starts() const {
    const std::string log = fs::exists(Folder() / "started.log")
                                ? ReadFileBytes(Folder() / "started.log")
                                : std::string();
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  }
  static bool Eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 500 && !condition(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
  }
  void EndGame() {
    WriteFileBytes(Folder() / "end", "");
    ASSERT_TRUE(Eventually([&] { return !workers_.watched.back().first->Running(); }));
    fs::remove(Folder() / "end");
  }
};

TEST_F(GameControllerTest, PlayStartsOneGameUntilItHasEndedAndSaysHowItGoes) {
  controller_.PlayButtonClick();
  ASSERT_TRUE(Eventually([&] { return Starts() == 1; }));
  controller_.PlayButtonClick();  // while it starts or runs: no second copy
  controller_.PlayButtonClick();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Starts(), 1u);
  ASSERT_EQ(workers_.watched.size(), 1u);
  EXPECT_EQ(workers_.watched[0].second, 1);
  EXPECT_EQ(view_.status, "Игра запускается...");

  // What the watch reports, each about this start (1) or an earlier one (0).
  struct Step {
    unsigned number;
    std::intptr_t serial;
    std::string status;
  };
  const Step steps[] = {
      {WM_GAME_RUNNING, 0, "Игра запускается..."},
      {WM_GAME_RUNNING, 1, "Игра запущена"},
      {WM_GAME_ENDED, 0, "Игра запущена"},
  };
  for (const Step& step : steps) {
    controller_.Dispatch({step.number, step.serial, 0, {}});
    EXPECT_EQ(view_.status, step.status) << step.number << " " << step.serial;
  }

  // The game ended before its watch said so: the press asks the game itself and starts it.
  EndGame();
  controller_.PlayButtonClick();
  ASSERT_TRUE(Eventually([&] { return Starts() == 2; }));
  ASSERT_EQ(workers_.watched.size(), 2u);
  EXPECT_EQ(workers_.watched[1].second, 2);
  controller_.Dispatch({WM_GAME_ENDED, 1, 0, {}});  // the first game's late report
  EXPECT_EQ(view_.status, "Игра запускается...");
  controller_.PlayButtonClick();
  EXPECT_EQ(workers_.watched.size(), 2u);

  EndGame();
  controller_.Dispatch({WM_GAME_ENDED, 2, 0, {}});
  EXPECT_EQ(view_.status, "");
  controller_.PlayButtonClick();
  ASSERT_TRUE(Eventually([&] { return Starts() == 3; }));
  EXPECT_TRUE(view_.generalErrors.empty());
}
#endif

TEST_F(ControllerTest, EachNotificationHasItsEffect) {
  // Each case on its own: a next step downloading ahead would take the download reports.
  controller_.Config.downloadAhead = false;
  struct Case {
    std::string what;
    std::string current;
    // The notification: its number, its lParam and its text (wParam is 0 for these). Plain
    // fields: with a Notification nested in the table, GCC 12 at -O3 (the Windows Release build)
    // wrongly warns that its text may be destroyed uninitialised.
    unsigned number;
    std::intptr_t lParam;
    std::string text;
    std::string status;
    std::string look;
    std::string storedVersion;
    std::int32_t installError;
    std::vector<std::string> boxes = {};
    bool installStarted = false;
    bool patchOnDisk = false;
  };
  const std::string address = "http:\\\\" + UpdateHost() + "\\Veyrmoor\\patch_0_84_0.mpq";
  const Case cases[] = {
      {"download done: status and the install",
       "0.83.0",
       WM_DOWNLOAD_DONE,
       0,
       "",
       "Загрузка завершена",
       "Обновить клиент",
       "0.83.0",
       7,
       {},
       true,
       true},
      // The download failed (its error follows): nothing to install, and no install error.
      {"download done without the patch: nothing more", "0.83.0", WM_DOWNLOAD_DONE, 0, "", "before",
       "Обновить клиент", "0.83.0", 7},
      {"install done, still behind: next step, status kept", "0.83.0", WM_INSTALL_DONE, 0, "",
       "before", "Обновить клиент", "0.84.0", 0},
      {"install done, now current", "0.84.0", WM_INSTALL_DONE, 0, "",
       "Обновление успешно установлено", "Начать игру", "0.85.0", 0},
      {"install error", "0.83.0", WM_INSTALL_ERROR, 3, "art\\logo.png",
       "Ошибка (нажмите для информации)", "Обновить клиент", "0.83.0", 3},
      {"download error",
       "0.83.0",
       WM_DOWNLOAD_ERROR,
       0,
       "Class: E\r\nMessage: m",
       "Ошибка загруки патча",
       "Обновить клиент",
       "0.83.0",
       7,
       {"Error: Во время загрузки патча, была обнаружена ошибка\r\nВы можете попробовать "
        "скачать снова, или же скачать патч в ручную по этой ссылке:\r\n" +
        address + "\r\nПодробная информация об ошибке:\r\nClass: E\r\nMessage: m"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Serve(kChain, c.current);
    view_.status = "before";
    view_.sizeText = "1.00 kB \\ 2.00 kB";
    view_.boxes.clear();
    workers_.started.clear();
    controller_.InstallError = 7;
    platform::Registry registry(platform::RegistryRoot::CurrentUser);
    registry.OpenKey(kSettingsKey, false);
    registry.WriteString("version", c.current);
    fs::remove("patches/patch_0_84_0.mpq");
    if (c.patchOnDisk) WriteFileBytes("patches/patch_0_84_0.mpq", "MPQ");

    controller_.Dispatch({c.number, 0, c.lParam, c.text});
    EXPECT_EQ(view_.status, c.status);
    EXPECT_EQ(view_.look, c.look);
    EXPECT_EQ(StoredVersion(), c.storedVersion);
    EXPECT_EQ(controller_.InstallError, c.installError);
    EXPECT_EQ(view_.boxes, c.boxes);
    EXPECT_EQ(
        std::count_if(workers_.started.begin(), workers_.started.end(),
                      [](const auto& job) { return std::holds_alternative<InstallJob>(job); }),
        c.installStarted ? 1 : 0);
    if (c.number == WM_DOWNLOAD_ERROR) {
      EXPECT_EQ(view_.sizeText, "");
    }
    if (c.number == WM_INSTALL_ERROR) {
      EXPECT_EQ(controller_.ErrorDetail, "art\\logo.png");
    }
  }
}

TEST_F(ControllerTest, AVersionThatCannotBeSavedIsReportedAndTheRestSkipped) {
#ifdef _WIN32
  GTEST_SKIP() << "the key is taken away through the text store";
#endif
  Serve(kChain, "0.84.0");
  {
    TempRegistry empty;  // the settings key is gone
    controller_.InstallError = 2;
    view_.status = "before";
    controller_.Dispatch({WM_INSTALL_DONE, 0, 0, {}});
  }
  ASSERT_EQ(view_.generalErrors, (std::vector<std::string>{"Failed to set data for 'version'"}));
  EXPECT_EQ(controller_.CurrentVersion, "0.85.0");  // already advanced in memory
  EXPECT_EQ(controller_.InstallError, 2);
  EXPECT_EQ(view_.look, "Обновить клиент");
  EXPECT_EQ(view_.status, "before");
}

TEST_F(ControllerTest, InstallProgressMovesTheGaugeAndARefusedMaximumIsReported) {
  controller_.Dispatch({WM_INSTALL_PROGRESS, 1, 40, {}});
  controller_.Dispatch({WM_INSTALL_PROGRESS, 0, 12, {}});
  controller_.Dispatch({WM_INSTALL_PROGRESS, 2, 99, {}});  // any other wParam: nothing
  EXPECT_EQ(view_.gaugeMaximum, 40);
  EXPECT_EQ(view_.gaugePosition, 12);
  controller_.Dispatch({WM_INSTALL_PROGRESS, 1, -1, {}});
  EXPECT_EQ(view_.generalErrors,
            (std::vector<std::string>{"Value must be between 1 and 2147483647."}));
  EXPECT_EQ(view_.gaugeMaximum, 40);
}

TEST_F(ControllerTest, StatusLabelClickExplainsTheLastInstallError) {
  const std::pair<std::int32_t, std::string> cases[] = {
      {0, "Ошибка не найдена (ok)"},
      {1, "Не найден файл установки (file not found: \"d\")"},
      {2, "Не удаётся открыть патч (error num: 2; \"d\")"},
      {3, "Не удаётся открыть файл для чтения (error num: 3; \"d\")"},
      {4, "Не удаётся прочитать файл (error num: 4; \"d\")"},
      {-1, ""},
      {99, ""},
  };
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(code);
    view_.boxes.clear();
    controller_.InstallError = code;
    controller_.ErrorDetail = "d";
    controller_.StatusLabelClick();
    EXPECT_EQ(view_.boxes, std::vector<std::string>{text});
  }
}

TEST_F(ControllerTest, TheTransferDisplayReadsTheWholeFileAlsoPast2GiB) {
  struct Case {
    std::int64_t total, count;
    std::int32_t maximum, position;
    std::string size;
  };
  const Case cases[] = {
      {2048, 1024, 2048, 1024, "1.00 kB \\ 2.00 kB"},
      {0, 1536, 0, 0, "1.50 kB \\ 0 B"},  // no length given
      {3221225472, 1073741824, 1610612736, 536870912, "1.00 GB \\ 3.00 GB"},
      {3221225472, 2684354560, 1610612736, 1342177280, "2.50 GB \\ 3.00 GB"},
      {3221225472, 3221225472, 1610612736, 1610612736, "3.00 GB \\ 3.00 GB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    controller_.DownloaderWorkBegin(c.total);
    EXPECT_EQ(view_.gaugePosition, 0);
    controller_.DownloaderWork(c.count);
    EXPECT_EQ(view_.gaugeMaximum, c.maximum);
    EXPECT_EQ(view_.gaugePosition, c.position);
    EXPECT_EQ(view_.sizeText, c.size);
    controller_.DownloaderWorkEnd();
    EXPECT_EQ(view_.sizeText, "");
  }
}

TEST_F(ControllerTest, StartUpRunsInOrderAndAMissingKeyEndsIt) {
#ifndef _WIN32  // the key is taken away through the text store
  {
    TempRegistry empty;
    LauncherController controller(view_, workers_, std::nullopt);
    controller.Start();
    EXPECT_EQ(view_.boxes,
              (std::vector<std::string>{kClientBrokenMessage, kSettingsBrokenMessage}));
    EXPECT_EQ(view_.calls, std::vector<std::string>{"end"});
  }
#endif
  view_.calls.clear();
  view_.boxes.clear();
  // A failed fetch is told in the status line (no box before the window) and remembered, and
  // the rest of the start still runs.
  for (const std::string info : {"", kChain}) {
    SCOPED_TRACE(info);
    view_.calls.clear();
    view_.boxes.clear();
    workers_.info = info;
    LauncherController controller(view_, workers_, std::nullopt);
    controller.Start();
    EXPECT_EQ(controller.ConnectionFailed, info.empty());
    EXPECT_EQ(view_.boxes, std::vector<std::string>{});
    EXPECT_EQ(controller.CurrentVersion, "0.83.0");
    EXPECT_EQ(controller.NextVersion, info.empty() ? "" : "0.84.0");
    EXPECT_EQ(view_.calls, (std::vector<std::string>{
                               "skin", "navigate " + UpdateSite() + "News.html",
                               info.empty() ? "status Ошибка загрузки данных с сервера" : "status ",
                               "buttons", "look Обновить клиент"}));
  }
}

// The day the update site is down: a client at the version of the info.txt kept from the last
// start plays, with the realm list from that file; any other client waits for the site as
// before, and the status line says which it is.
#ifndef _WIN32  // a shell script stands in for the game
TEST_F(ControllerTest, ASiteThatCannotBeReachedStillLetsACurrentClientPlay) {
  const std::string kept = "server=set realmlist kept.example\r\nversion=0.85.0\r\n";
  const ServerInfoFailure refused{"HttpNetworkError", "Couldn't connect to server", true};
  const ServerInfoFailure silent{"HttpNetworkError", "the transfer took over 30 seconds", true};
  const ServerInfoFailure failing{"HttpStatusError", "HTTP/1.1 503 Service Unavailable", true};
  const ServerInfoFailure missing{"HttpStatusError", "HTTP/1.1 404 Not Found", false};
  const ServerInfoFailure expired{"ExpiredError", "info.txt expired at 2027-01-16T00:00:00Z", false,
                                  true};
  const std::string playStatus = "status Сервер обновлений недоступен. Можно играть";
  const std::string downStatus = "status Сервер обновлений недоступен";
  const std::string connectionBox =
      "Во время загрузки клиента возникла ошибка подключения.\r\nПопробуйте перезагрузить клиент";
  struct Case {
    std::string what;
    ServerInfoFailure failure;
    std::optional<std::string> keptInfo;  // the copy in the launcher's folder, if any
    std::string current;
    std::string status, look;
    bool plays;  // Play starts the game; otherwise it shows the connection box
  };
  const Case cases[] = {
      {"refused, kept, current", refused, kept, "0.85.0", playStatus, "look Начать игру", true},
      {"silent, kept, current", silent, kept, "0.85.0", playStatus, "look Начать игру", true},
      {"503, kept, current", failing, kept, "0.85.0", playStatus, "look Начать игру", true},
      {"refused, nothing kept", refused, std::nullopt, "0.85.0", downStatus, "look Обновить клиент",
       false},
      {"refused, kept, client older", refused, kept, "0.84.0", downStatus, "look Обновить клиент",
       false},
      // A genuine file past its expiry is taken as not received: play, but no update.
      {"expired, kept, current", expired, kept, "0.85.0",
       "status Данные обновлений устарели. Можно играть", "look Начать игру", true},
      {"expired, nothing kept", expired, std::nullopt, "0.85.0",
       "status Данные обновлений устарели", "look Обновить клиент", false},
      // An answer the launcher refuses is no outage: the kept file is not taken for it.
      {"404, kept, current", missing, kept, "0.85.0", "status Ошибка загрузки данных с сервера",
       "look Обновить клиент", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("Cache");
    if (c.keptInfo) KeepServerInfo(*c.keptInfo, "", 1797458665);
    PutGame("#!/bin/sh\ntouch started\n");  // run in its own folder
    const fs::path realmList = folder_ / "client" / "Veyrmoor Client" / "realmlist.wtf";
    const fs::path started = realmList.parent_path() / "started";
    WriteFileBytes(realmList, "set realmlist old.example");
    fs::remove(started);
    {
      platform::Registry registry(platform::RegistryRoot::CurrentUser);
      registry.OpenKey(kSettingsKey, false);
      registry.WriteString("version", c.current);
      registry.WriteString("clientpath", LauncherPathText(folder_ / "client"));
    }
    view_.calls.clear();
    view_.boxes.clear();
    workers_.info.clear();
    workers_.failure = c.failure;
    LauncherController controller(view_, workers_, std::nullopt);
    controller.Start();
    EXPECT_EQ(view_.boxes, std::vector<std::string>{});
    EXPECT_EQ(view_.calls,
              (std::vector<std::string>{"skin", "navigate " + UpdateSite() + "News.html", c.status,
                                        "buttons", c.look}));
    EXPECT_EQ(ReadFileBytes(realmList),
              c.plays ? "set realmlist kept.example" : "set realmlist old.example");
    EXPECT_EQ(controller.RepairItem().enabled, false);

    controller.PlayButtonClick();
    EXPECT_EQ(view_.boxes,
              c.plays ? std::vector<std::string>{} : std::vector<std::string>{connectionBox});
    EXPECT_TRUE(workers_.started.empty());
    if (c.plays) {
      for (int i = 0; i < 500 && !fs::exists(started); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(fs::exists(started), c.plays);
  }
}
#endif

// A fetch that worked keeps its file for such a day; one that failed leaves the kept one.
TEST_F(ControllerTest, AnAcceptedInfoTxtIsKeptForADayTheSiteIsDown) {
  workers_.info = kChain;
  LauncherController(view_, workers_, std::nullopt).Start();
  EXPECT_EQ(ReadFileBytes("Cache/info.txt"), kChain);
  EXPECT_FALSE(fs::exists("Cache/info.txt.minisig"));
  workers_.info.clear();
  workers_.failure = {"HttpNetworkError", "Couldn't connect to server", true};
  LauncherController(view_, workers_, std::nullopt).Start();
  EXPECT_EQ(ReadFileBytes("Cache/info.txt"), kChain);
}

// veyrmoor.conf beside the program decides where the launcher updates from; a file that is
// wrong stops it before it fetches or changes anything.
TEST_F(ControllerTest, TheConfigurationFileBesideTheProgramComesFirst) {
  ScopedEnvironment noOverride("VEYRMOOR_UPDATE_HOST", std::nullopt);
  TempDir program;
  const fs::path file = program / "veyrmoor.conf";
  workers_.info = kChain;
  {
    WriteFileBytes(file,
                   "site=https://updates.example.org:8443/games/\r\n"
                   "manual_download=https://example.org/download\r\n"
                   "news_host=cdn.example.org\r\n");
    LauncherController controller(view_, workers_, program.Path());
    controller.Start();
    EXPECT_EQ(workers_.fetchedFrom,
              std::vector<std::string>{"https://updates.example.org:8443/games/info.txt"});
    EXPECT_EQ(view_.calls[1], "navigate https://updates.example.org:8443/games/News.html");
    // The news page may load from the hosts the operator named.
    EXPECT_EQ(view_.newsHosts, std::vector<std::string>{"cdn.example.org"});
    // The download-failure box shows the operator's address as written.
    controller.WMDownloadError({WM_DOWNLOAD_ERROR, 0, 0, "Class: X\r\nMessage: y"});
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_NE(view_.boxes[0].find("\r\nhttps://example.org/download\r\n"), std::string::npos)
        << view_.boxes[0];
  }
  for (const std::string& text :
       {std::string("site=https://updates.example.org/\nsitte=https://other.example.org/\n"),
        std::string("site=https://updates.example.org/\npublic_key=RWQ1npFrTbEULF+nQ1QtURXk\n")}) {
    SCOPED_TRACE(text);
    view_.calls.clear();
    view_.boxes.clear();
    workers_.fetchedFrom.clear();
    WriteFileBytes(file, text);
    LauncherController controller(view_, workers_, program.Path());
    controller.Start();
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0].find("Ошибка в файле настроек программы запуска.\r\n" + file.string() +
                                  ", строка 2: "),
              0u)
        << view_.boxes[0];
    EXPECT_EQ(view_.calls, std::vector<std::string>{"end"});
    EXPECT_EQ(workers_.fetchedFrom, std::vector<std::string>{});
    EXPECT_EQ(StoredVersion(), "0.83.0");
    EXPECT_EQ(controller.CurrentVersion, "");
  }
}

// The downloads' speed limit: the operator's default until the player chooses; the player's
// choice applies at once, is kept, and wins at the next start.
TEST_F(ControllerTest, ThePlayersSpeedLimitWinsOverTheOperatorsAndIsKept) {
  ScopedEnvironment noOverride("VEYRMOOR_UPDATE_HOST", std::nullopt);
  TempDir program;
  WriteFileBytes(program / "veyrmoor.conf", "download_limit=3000\n");
  workers_.info = kChain;
  platform::RateLimit& limit = platform::RateLimit::Downloads();
  {
    LauncherController controller(view_, workers_, program.Path());
    controller.Start();
    EXPECT_EQ(controller.DownloadLimitKiB(), 3000);
    EXPECT_EQ(limit.BytesPerSecond(), 3000 * 1024);
    controller.SetDownloadLimit(0);
    EXPECT_EQ(limit.BytesPerSecond(), 0);
  }
  {
    LauncherController controller(view_, workers_, program.Path());
    controller.Start();
    EXPECT_EQ(controller.DownloadLimitKiB(), 0);  // "no limit" is a choice too
    controller.SetDownloadLimit(2048);
    EXPECT_EQ(limit.BytesPerSecond(), 2048 * 1024);
  }
  LauncherController controller(view_, workers_, program.Path());
  controller.Start();
  EXPECT_EQ(controller.DownloadLimitKiB(), 2048);
  EXPECT_EQ(LoadDownloadLimit(), 2048u);
  EXPECT_EQ(StoredVersion(), "0.83.0");
  limit.SetBytesPerSecond(0);
}

}  // namespace

namespace {

// The newest version with its list of the client's files published, and a mirror.
const char kPublished[] =
    "server=x\r\nversion=0.85.0\r\n0.84.0=0.85.0\r\nmirror=http://m1.example/v\r\n"
    "client_0_85_0.txt.size=1234\r\n"
    "client_0_85_0.txt.sha256="
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\r\n";

RepairReport Report(std::size_t checked, std::size_t wrong = 0, std::size_t repaired = 0,
                    bool cancelled = false, std::string error = "") {
  RepairReport report;
  report.checked = checked;
  report.wrong = wrong;
  report.repaired = repaired;
  report.cancelled = cancelled;
  report.error = std::move(error);
  return report;
}

class RepairControllerTest : public ControllerTest {
 protected:
  RepairControllerTest() { fs::create_directories(folder_ / "client"); }
  // A check started from the menu, as the player starts it.
  void StartCheck() {
    Serve(kPublished, "0.85.0");
    ASSERT_EQ(controller_.RepairItem(), (RepairMenuItem{"Проверить файлы игры", true}));
    controller_.RepairItemClick();
    ASSERT_EQ(workers_.repairs.size(), 1u);
    ASSERT_TRUE(controller_.RepairRunning());
  }
  void Progress(RepairProgress::Phase phase, std::size_t filesDone, std::size_t filesTotal,
                std::uint64_t bytesDone, std::uint64_t bytesTotal) {
    controller_.Dispatch(
        {WM_REPAIR_PROGRESS, 0, 0,
         RepairProgress{phase, filesDone, filesTotal, bytesDone, bytesTotal}.ToText()});
  }
};

TEST_F(RepairControllerTest, TheMenuItemSaysWhetherACheckCanStartAndWhyNot) {
  const std::string noList = "server=x\r\nversion=0.85.0\r\n0.84.0=0.85.0\r\n";
  const std::string sizeOnly = noList + "client_0_85_0.txt.size=1234\r\n";
  struct Case {
    std::string what, info, current;
    bool busy = false, connectionFailed = false;
    RepairMenuItem item;
  };
  const Case cases[] = {
      {"newest, list published",
       kPublished,
       "0.85.0",
       false,
       false,
       {"Проверить файлы игры", true}},
      {"behind the newest",
       kPublished,
       "0.84.0",
       false,
       false,
       {"Проверить файлы игры (сначала обновите игру)", false}},
      {"no list lines",
       noList,
       "0.85.0",
       false,
       false,
       {"Проверить файлы игры (сервер не публикует список файлов)", false}},
      {"only the size line",
       sizeOnly,
       "0.85.0",
       false,
       false,
       {"Проверить файлы игры (сервер не публикует список файлов)", false}},
      {"a download or install runs",
       kPublished,
       "0.85.0",
       true,
       false,
       {"Проверить файлы игры (идёт загрузка или установка)", false}},
      {"no server information",
       "",
       "0.85.0",
       false,
       true,
       {"Проверить файлы игры (нет связи с сервером)", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Serve(c.info, c.current);
    workers_.busy = c.busy;
    controller_.ConnectionFailed = c.connectionFailed;
    EXPECT_EQ(controller_.RepairItem(), c.item);
    controller_.RepairItemClick();
    EXPECT_EQ(workers_.repairs.size(), c.item.enabled ? 1u : 0u);
    EXPECT_EQ(controller_.RepairRunning(), c.item.enabled);
    // What the running check's menu offers: to cancel it, once.
    if (c.item.enabled) {
      EXPECT_EQ(controller_.RepairItem(), (RepairMenuItem{"Остановить проверку файлов", true}));
      controller_.RepairItemClick();
      EXPECT_EQ(workers_.repairCancels, 1);
      controller_.Dispatch({WM_REPAIR_DONE, 0, 0, Report(0, 0, 0, true).ToText()});
      EXPECT_FALSE(controller_.RepairRunning());
    }
    workers_.repairs.clear();
  }
  EXPECT_TRUE(view_.generalErrors.empty());
}

#ifndef _WIN32  // a shell script stands in for the game
TEST_F(RepairControllerTest, NoCheckWhileTheGameRuns) {
  Serve(kPublished, "0.85.0");
  const fs::path game = PutGame("#!/bin/sh\nwhile [ ! -e end ]; do sleep 0.02; done\n");
  controller_.PlayButtonClick();
  EXPECT_EQ(controller_.RepairItem(),
            (RepairMenuItem{"Проверить файлы игры (игра запущена)", false}));
  WriteFileBytes(game.parent_path() / "end", "");
  for (int i = 0; i < 500 && !controller_.RepairItem().enabled; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(controller_.RepairItem(), (RepairMenuItem{"Проверить файлы игры", true}));
}
#endif

TEST_F(RepairControllerTest, TheCheckGetsTheListTheSiteTheMirrorsAndTheInstallationLock) {
  StartCheck();
  const RepairJob& job = workers_.repairs[0];
  EXPECT_EQ(job.clientPath, controller_.ClientPath);
  EXPECT_EQ(job.siteFolder, UpdateSite());
  EXPECT_EQ(job.mirrorFolders, std::vector<std::string>{"http://m1.example/v/"});
  EXPECT_EQ(job.list.fileName, "client_0_85_0.txt");
  EXPECT_EQ(job.list.size, "1234");
  EXPECT_EQ(job.list.sha256, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(job.installationLock);
  EXPECT_TRUE(job.installationLock->Held());
  EXPECT_EQ(view_.status, "Проверка файлов игры...");

  // Meanwhile the play button starts nothing: no game, no step.
  controller_.PlayButtonClick();
  EXPECT_TRUE(workers_.started.empty());
  EXPECT_TRUE(workers_.watched.empty());
  EXPECT_TRUE(view_.generalErrors.empty());

  // The lock goes with the report (the worker's copy is gone with the worker).
  controller_.Dispatch({WM_REPAIR_DONE, 0, 0, Report(3).ToText()});
  workers_.repairs.clear();
  EXPECT_TRUE(LockInstallation(controller_.ClientPath).Held());
}

TEST_F(RepairControllerTest, AnotherLauncherUpdatingTheClientKeepsTheCheckFromStarting) {
  Serve(kPublished, "0.85.0");
  const platform::FileLock other = LockInstallation(controller_.ClientPath);
  ASSERT_TRUE(other.Held());
  controller_.RepairItemClick();
  EXPECT_EQ(view_.boxes, std::vector<std::string>{kInstallationBusyText});
  EXPECT_TRUE(workers_.repairs.empty());
  EXPECT_FALSE(controller_.RepairRunning());
}

TEST_F(RepairControllerTest, ProgressShowsTheBytesCheckedAndTheFileCount) {
  StartCheck();
  struct Step {
    RepairProgress::Phase phase;
    std::size_t filesDone, filesTotal;
    std::uint64_t bytesDone, bytesTotal;
    std::int32_t maximum, position;
    std::string size, status;
  };
  const Step steps[] = {
      {RepairProgress::Phase::kChecking, 120, 300, 1024, 2048, 2048, 1024, "1.00 kB \\ 2.00 kB",
       "Проверено файлов: 120 из 300"},
      // A client past 4 GiB: the gauge keeps the percentage on its 32-bit scale.
      {RepairProgress::Phase::kChecking, 299, 300, 3221225472, 6442450944, 1610612736, 805306368,
       "3.00 GB \\ 6.00 GB", "Проверено файлов: 299 из 300"},
      {RepairProgress::Phase::kFetching, 1, 3, 512, 1536, 1536, 512, "0.50 kB \\ 1.50 kB",
       "Загружено файлов: 1 из 3"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.status);
    Progress(step.phase, step.filesDone, step.filesTotal, step.bytesDone, step.bytesTotal);
    EXPECT_EQ(view_.gaugeMaximum, step.maximum);
    EXPECT_EQ(view_.gaugePosition, step.position);
    EXPECT_EQ(view_.sizeText, step.size);
    EXPECT_EQ(view_.status, step.status);
  }
  EXPECT_TRUE(view_.generalErrors.empty());
}

TEST_F(RepairControllerTest, TheReportEndsInABoxAndThePlayLookComesBack) {
  RepairReport someFailed = Report(300, 3, 1);
  someFailed.failed = {
      {"Veyrmoor Client\\Data\\common.mpq", "the site has no such file (404)"},
      {"Veyrmoor Client\\Wow.exe", "Class: FileError\r\nMessage: the file is in use"}};
  RepairReport manyFailed = Report(30, 12, 0);
  for (int i = 0; i < 12; ++i) manyFailed.failed.emplace_back("f" + std::to_string(i), "x");
  struct Case {
    std::string what;
    RepairReport report;
    std::string box;
  };
  const Case cases[] = {
      {"all fine", Report(300), "Information: Проверено файлов: 300.\r\nВсе файлы игры в порядке."},
      {"repaired", Report(300, 3, 3), "Information: Проверено файлов: 300. Исправлено: 3."},
      {"some could not be repaired", someFailed,
       "Veyrmoor Client: Проверено файлов: 300. Исправлено: 1.\r\n"
       "Не удалось исправить файлов: 2.\r\n"
       "Veyrmoor Client\\Data\\common.mpq: the site has no such file (404)\r\n"
       "Veyrmoor Client\\Wow.exe: Class: FileError; Message: the file is in use"},
      {"many could not be repaired", manyFailed,
       "Veyrmoor Client: Проверено файлов: 30. Исправлено: 0.\r\nНе удалось исправить файлов: "
       "12.\r\nf0: x\r\nf1: x\r\nf2: x\r\nf3: x\r\nf4: x\r\nf5: x\r\nf6: x\r\nf7: x\r\nf8: "
       "x\r\nf9: x\r\n...и ещё 2 (все названы в журнале программы запуска)"},
      {"cancelled", Report(120, 0, 0, true),
       "Information: Проверка файлов остановлена.\r\nПроверено файлов: 120."},
      {"cancelled after repairs", Report(300, 2, 1, true),
       "Information: Проверка файлов остановлена.\r\nПроверено файлов: 300. Исправлено: 1."},
      {"the check could not run",
       Report(0, 0, 0, false,
              "Class: SignatureError\r\nMessage: the SHA-256 hash of client_0_85_0.txt differs"),
       "Veyrmoor Client: Не удалось проверить файлы игры.\r\nПодробная информация об "
       "ошибке:\r\nClass: SignatureError\r\nMessage: the SHA-256 hash of client_0_85_0.txt "
       "differs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    workers_.repairs.clear();
    StartCheck();
    Progress(RepairProgress::Phase::kChecking, 1, 2, 10, 20);
    view_.boxes.clear();
    view_.calls.clear();
    controller_.Dispatch({WM_REPAIR_DONE, 0, 0, c.report.ToText()});
    EXPECT_EQ(view_.boxes, std::vector<std::string>{c.box});
    EXPECT_FALSE(controller_.RepairRunning());
    EXPECT_EQ(view_.look, kPlayLook.hint);
    EXPECT_EQ(view_.status, "");
    EXPECT_EQ(view_.sizeText, "");
    EXPECT_EQ(view_.gaugePosition, 0);
    EXPECT_EQ(controller_.RepairItem(), (RepairMenuItem{"Проверить файлы игры", true}));
  }
  EXPECT_TRUE(view_.generalErrors.empty());
}

}  // namespace
