// The real veyrmoor-launcher in a real window under Xvfb, against veyrmoor-site, driven by
// synthetic clicks (xdotool) as a player would drive it. Each case looks at what a player
// would find on disk afterwards.
// ctest-labels: e2e no-asan
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/trust/sha256.h"
#include "support/minisign_posix.h"
#include "support/mpq_fixture_storm.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "update/repair/client_list.h"

using namespace update;

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kBinaries = VEYRMOOR_BINARY_DIR;
const fs::path kSources = VEYRMOOR_SOURCE_DIR;

// A child process, ended (TERM, then KILL) when the object goes.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const fs::path& folder = {}) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Process() { Stop(); }
  bool Running() {
    if (pid_ <= 0) return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }
  void Stop() {
    if (!Running()) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 50 && Running(); ++i) std::this_thread::sleep_for(100ms);
    if (Running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

std::string Output(const std::string& command) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  std::string output;
  std::array<char, 512> buffer;
  std::size_t got;
  while (pipe != nullptr && (got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    output.append(buffer.data(), got);
  }
  if (pipe != nullptr) pclose(pipe);
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  return output;
}

// The text up to the first line end, or up to the end when the writer goes first.
std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 60s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

std::optional<platform::RegistryValue> RegistryValueOf(platform::RegistryRoot root,
                                                       const std::string& key,
                                                       const std::string& name) {
  platform::Registry registry(root);
  if (!registry.OpenKey(key, false)) return std::nullopt;
  return registry.QueryValue(name);
}

std::string InstalledVersion() {
  platform::Registry registry(platform::RegistryRoot::CurrentUser);
  registry.OpenKey("Software\\Darrowmere\\Veyrmoor", false);
  return registry.ReadString("version");
}

// Files a failed or interrupted write would leave behind.
std::vector<std::string> LeftoverTemporaries(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.find(".tmp") != std::string::npos || name.find(".part") != std::string::npos ||
        name.find(".building") != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

class LauncherEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string out = (dir_ / "demo").string();
    ASSERT_EQ(std::system(("'" + (kSources / "demo/make-demo").string() + "' '" +
                           kBinaries.string() + "' '" + out + "'")
                              .c_str()),
              0);
    demo_ = dir_ / "demo";
    client_ = demo_ / "Games" / "Veyrmoor Client";
    registry_.emplace("VEYRMOOR_REGISTRY", (demo_ / "registry.reg").string());
    // Xvfb takes the first display number nobody holds and writes it to the pipe once it
    // accepts clients; tests running side by side then never meet on one display.
    int announce[2];
    ASSERT_EQ(pipe(announce), 0);
    fcntl(announce[0], F_SETFD, FD_CLOEXEC);
    xvfb_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(announce[1]),
                                           "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    close(announce[1]);  // an Xvfb that fails closes the last writer, which ends the read
    display_ = ":" + ReadLine(announce[0]);
    close(announce[0]);
    ASSERT_NE(display_, ":") << "Xvfb did not start";
    displayEnv_.emplace("DISPLAY", display_);
    platformEnv_.emplace("QT_QPA_PLATFORM", "xcb");
    sandboxEnv_.emplace("QTWEBENGINE_DISABLE_SANDBOX", "1");
    gpuEnv_.emplace("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  }

  void TearDown() override {
    // What the launcher did is in its support log: shown with a failure, it tells why.
    const fs::path log = demo_ / "launcher/veyrmoor-launcher.log";
    if (HasFailure() && fs::exists(log)) std::cerr << ReadFileBytes(log);
    launcher_.reset();
    site_.reset();
    xvfb_.reset();
  }

  void StartSite() {
    fs::path portFile = demo_ / "site.port";
    site_.emplace(std::vector<std::string>{
        (kBinaries / "tools/veyrmoor-site").string(), "--port", "0", "--port-file",
        portFile.string(), "--log", (demo_ / "site.log").string(), (demo_ / "site").string()});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(portFile); }, 20s));
    host_.emplace(
        "VEYRMOOR_UPDATE_HOST",
        "127.0.0.1:" + ReadFileBytes(portFile).substr(0, ReadFileBytes(portFile).find('\n')));
  }

  void UnreachableSite() { host_.emplace("VEYRMOOR_UPDATE_HOST", "127.0.0.1:9"); }

  // Puts a new patch on the site in place of the demo's one, and gives info.txt its size and
  // SHA-256, as a release does (the launcher checks both).
  void PublishPatch(const std::string& name, std::string_view script,
                    const std::vector<MpqFixtureFile>& files) {
    const fs::path patch = demo_ / "site" / name;
    MakePatchArchive(patch, script, files);
    std::string info = ReadFileBytes(demo_ / "site/info.txt");
    const auto replace = [&](const std::string& key, const std::string& value) {
      const std::size_t at = info.find(key);
      ASSERT_NE(at, std::string::npos) << key;
      info.replace(at + key.size(), info.find("\r\n", at) - at - key.size(), value);
    };
    replace(name + ".size=", std::to_string(fs::file_size(patch)));
    replace(name + ".sha256=", Output("sha256sum '" + patch.string() + "' | cut -d' ' -f1"));
    WriteFileBytes(demo_ / "site/info.txt", info);
  }

  void StartLauncher() {
    launcher_.emplace(std::vector<std::string>{(kBinaries / "veyrmoor-launcher").string()},
                      demo_ / "launcher");
  }

  // The launcher's main window, found by its size among the windows titled "Veyrmoor Client".
  std::string MainWindow() {
    std::string found;
    WaitFor([&] {
      for (const std::string& id : Windows("^Veyrmoor Client$")) {
        std::string geometry = Output("xdotool getwindowgeometry " + id);
        if (geometry.find("855x538") != std::string::npos) found = id;
      }
      return !found.empty();
    });
    return found;
  }

  std::vector<std::string> Windows(const std::string& name) {
    std::vector<std::string> ids;
    std::string list = Output("xdotool search --onlyvisible --name '" + name + "'");
    std::size_t start = 0;
    while (start < list.size()) {
      std::size_t end = list.find('\n', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) ids.push_back(list.substr(start, end - start));
      start = end + 1;
    }
    return ids;
  }

  // Closes the first message box (any window of that title other than the main one) with its
  // default button; true when there was one.
  bool CloseBox(const std::string& title, std::chrono::seconds limit = 30s) {
    std::string box;
    WaitFor(
        [&] {
          for (const std::string& id : Windows("^" + title + "$")) {
            if (Output("xdotool getwindowgeometry " + id).find("855x538") == std::string::npos)
              box = id;
          }
          return !box.empty();
        },
        limit);
    if (box.empty()) return false;
    std::system(("xdotool windowfocus --sync " + box + " key --clearmodifiers Return").c_str());
    WaitFor([&] { return Output("xdotool getwindowname " + box).empty(); }, 10s);
    return true;
  }

  void Press(const std::string& window, int x, int y) {
    std::system(("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                 std::to_string(y) + " sleep 0.3 click 1")
                    .c_str());
  }
  void PressPlay(const std::string& window) { Press(window, 745, 92); }
  // Keys as the player types them, to whichever window has the keyboard (no mouse first).
  void Keys(const std::string& keys) {
    std::system(("xdotool key --clearmodifiers --delay 150 " + keys).c_str());
  }
  // The game stand-in notes each start and runs until the test lets it end (or its folder goes).
  void LongRunningGame() {
    WriteFileBytes(client_ / "launcher.exe",
                   "#!/bin/sh\necho \"$*\" >> started.log\n"
                   "while [ ! -e end-game ] && [ -e launcher.exe ]; do sleep 0.05; done\n");
  }
  std::size_t GameStarts() {
    const std::string log =
        fs::exists(client_ / "started.log") ? ReadFileBytes(client_ / "started.log") : "";
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  }

  TempDir dir_;
  fs::path demo_;
  fs::path client_;
  std::string display_;
  std::optional<ScopedEnvironment> registry_, displayEnv_, platformEnv_, sandboxEnv_, gpuEnv_,
      host_;
  std::optional<Process> xvfb_, site_, launcher_;
};

TEST_F(LauncherEndToEndTest, FullChainUpdatesTwiceThenStartsTheGame) {
  StartSite();
  StartLauncher();
  std::string window = MainWindow();
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(ReadFileBytes(client_ / "realmlist.wtf"), "set realmlist 127.0.0.1:3724");

  // After each update the player sees its notes, with their pictures, before pressing on.
  const auto served = [&](const std::string& page) {
    return WaitFor([&] {
      return ReadFileBytes(demo_ / "site.log").find("GET /Veyrmoor/" + page + " 200") !=
             std::string::npos;
    });
  };
  PressPlay(window);
  ASSERT_TRUE(WaitFor([] { return InstalledVersion() == "0.84.0"; })) << InstalledVersion();
  EXPECT_TRUE(served("update_0_84_0.html") && served("news-banners.png"));
  PressPlay(window);
  ASSERT_TRUE(WaitFor([] { return InstalledVersion() == "0.85.0"; })) << InstalledVersion();
  EXPECT_TRUE(served("update_0_85_0.html") && served("news-fens.png"));
  PressPlay(window);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(client_ / "started.log"); }));

  std::string started = ReadFileBytes(client_ / "started.log");
  EXPECT_NE(started.find("\t" + client_.string() + "\t-runonce\n"), std::string::npos) << started;
  EXPECT_EQ(ReadFileBytes(client_ / "changes-0.84.0.txt"),
            ReadFileBytes(kSources / "demo/patches/0.84.0/docs/changes.txt"));
  EXPECT_EQ(ReadFileBytes(client_ / "changes-0.85.0.txt"),
            ReadFileBytes(kSources / "demo/patches/0.85.0/docs/changes.txt"));
  EXPECT_EQ(ReadMpqFile(client_ / "Data/common.mpq", "Interface\\Banner.txt"), "banner v2\n");
  EXPECT_EQ(ReadMpqFile(client_ / "Data/common.mpq", "Sound\\Interface\\Click.wav"),
            ReadFileBytes(kSources / "demo/patches/0.85.0/sounds/click.wav"));

  const std::string key = "SOFTWARE\\Darrowmere\\Veyrmoor Client";
  auto build = RegistryValueOf(platform::RegistryRoot::LocalMachine, key, "Build");
  ASSERT_TRUE(build);
  EXPECT_EQ(build->type, platform::kRegDword);
  EXPECT_EQ(build->data, (std::vector<std::uint8_t>{85, 0, 0, 0}));
  auto region = RegistryValueOf(platform::RegistryRoot::LocalMachine, key, "Region");
  ASSERT_TRUE(region);
  EXPECT_EQ(std::string(region->data.begin(), region->data.end()), std::string("Misty Fens\0", 11));

  EXPECT_TRUE(fs::exists(demo_ / "launcher/patches/patch_0_84_0.mpq"));
  EXPECT_TRUE(fs::exists(demo_ / "launcher/patches/patch_0_85_0.mpq"));
  EXPECT_EQ(LeftoverTemporaries(demo_), std::vector<std::string>{});
}

// A player without a mouse: the window opens with the update button under the keyboard, so
// Return alone updates; Tab and Shift+Tab go between the buttons, Space plays, Return on the
// exit button closes the launcher.
TEST_F(LauncherEndToEndTest, TheKeyboardAloneUpdatesPlaysAndCloses) {
  const auto served = [&](const std::string& page) {
    return ReadFileBytes(demo_ / "site.log").find("GET /Veyrmoor/" + page + " 200") !=
           std::string::npos;
  };
  StartSite();
  StartLauncher();
  std::string window = MainWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(WaitFor([&] { return Output("xdotool getwindowfocus") == window; }, 20s))
      << "the new window did not take the keyboard";
  // The pointer rests on the news, whose page lies in a window of another process: the keys
  // must reach the launcher's buttons all the same.
  std::system(("xdotool mousemove --window " + window + " 300 200").c_str());
  ASSERT_TRUE(WaitFor([&] { return served("News.html"); }));
  std::this_thread::sleep_for(2s);  // room for the page's window to take its place

  Keys("Return");
  ASSERT_TRUE(WaitFor([] { return InstalledVersion() == "0.84.0"; })) << InstalledVersion();
  Keys("Return");
  ASSERT_TRUE(WaitFor([] { return InstalledVersion() == "0.85.0"; })) << InstalledVersion();
  EXPECT_FALSE(fs::exists(client_ / "started.log"));

  Keys("Tab Tab space");  // round by the exit button back to play
  ASSERT_TRUE(WaitFor([&] { return fs::exists(client_ / "started.log"); }));
  EXPECT_EQ(GameStarts(), 1u);

  Keys("shift+Tab Return");
  EXPECT_TRUE(WaitFor([&] { return !launcher_->Running(); }, 20s)) << "the launcher stayed";
  EXPECT_EQ(GameStarts(), 1u);  // Return on exit started nothing
}

// The news page moves itself to another site from a timer: the player's browser stays shut and
// the support log says why. The player's own click on its link opens it, once.
TEST_F(LauncherEndToEndTest, OnlyThePlayersClickOnTheNewsSendsALinkToTheBrowser) {
  if (!fs::exists(kBinaries / "veyrmoor-news")) {
    GTEST_SKIP() << "the rich-text news view runs no scripts: nothing moves the page by itself";
  }
  ScopedEnvironment browser("BROWSER", "true");  // where a desktop would open one
  WriteFileBytes(demo_ / "site/News.html",
                 "<html><head><meta charset=\"utf-8\"></head><body style=\"margin: 0\">"
                 "<a href=\"https://news.example.invalid/forum\" style=\"display: block;"
                 " height: 300px; background: #ccc\">Форум</a><script>var moves = 0;"
                 "function move() { if (moves++ < 3) {"
                 " location.href = 'https://news.example.invalid/unasked' + moves;"
                 " setTimeout(move, 300); } else { new Image().src = 'moved.png'; } }"
                 "setTimeout(move, 300);</script></body></html>");
  const auto logged = [&](const std::string& line) {
    const fs::path log = demo_ / "launcher/veyrmoor-launcher.log";
    return fs::exists(log) && ReadFileBytes(log).find(line) != std::string::npos;
  };
  StartSite();
  StartLauncher();
  std::string window = MainWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(WaitFor([&] {
    return ReadFileBytes(demo_ / "site.log").find("GET /Veyrmoor/moved.png") != std::string::npos;
  }));
  for (const char* address :
       {"https://news.example.invalid/unasked1", "https://news.example.invalid/unasked2",
        "https://news.example.invalid/unasked3"}) {
    EXPECT_TRUE(WaitFor(
        [&] {
          return logged(std::string("news link not opened (no press of the player's): ") + address);
        },
        10s))
        << address;
  }
  EXPECT_FALSE(logged("news link opened"));

  Press(window, 32 + 300, 32 + 150);  // on the link, inside the news area
  EXPECT_TRUE(WaitFor([&] {
    return logged("news link opened in the player's browser: https://news.example.invalid/forum");
  }));
}

// An impatient player's clicks start one game; once that game has ended, Play starts it again.
TEST_F(LauncherEndToEndTest, ClicksWhileTheGameRunsStartNoSecondCopy) {
  LongRunningGame();
  {
    platform::Registry registry(platform::RegistryRoot::CurrentUser);
    registry.OpenKey("Software\\Darrowmere\\Veyrmoor", false);
    registry.WriteString("version", "0.85.0");
  }
  StartSite();
  StartLauncher();
  std::string window = MainWindow();
  ASSERT_FALSE(window.empty());

  // Three clicks within a second, each a click of its own (further apart than a double-click).
  std::system(("xdotool mousemove --window " + window +
               " 745 92 sleep 0.3 click 1 sleep 0.45 click 1 sleep 0.45 click 1")
                  .c_str());
  ASSERT_TRUE(WaitFor([&] { return GameStarts() >= 1; }));
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(GameStarts(), 1u);

  WriteFileBytes(client_ / "end-game", "");
  std::this_thread::sleep_for(1s);
  PressPlay(window);
  EXPECT_TRUE(WaitFor([&] { return GameStarts() == 2; }, 20s)) << GameStarts();
}

TEST_F(LauncherEndToEndTest, UnreachableSiteIsReportedAndNothingChanges) {
  UnreachableSite();
  StartLauncher();
  // No box before the window: the status line says the site is down, the log says why.
  std::string window = MainWindow();
  ASSERT_FALSE(window.empty());
  const std::string log = ReadFileBytes(demo_ / "launcher/veyrmoor-launcher.log");
  EXPECT_NE(log.find("start: status \"Сервер обновлений недоступен\""), std::string::npos);
  EXPECT_NE(log.find("HttpNetworkError"), std::string::npos);
  PressPlay(window);
  EXPECT_TRUE(CloseBox("Veyrmoor Client"));  // the connection message
  EXPECT_FALSE(fs::exists(client_ / "realmlist.wtf"));
  EXPECT_FALSE(fs::exists(client_ / "started.log"));
  EXPECT_EQ(InstalledVersion(), "0.83.0");
  EXPECT_TRUE(fs::is_empty(demo_ / "launcher/patches"));
}

// The day the update site is down: a client at the newest version plays all the same, with the
// realm list of the info.txt the launcher kept from its last start.
TEST_F(LauncherEndToEndTest, ACurrentClientPlaysWhileTheSiteIsDown) {
  {
    platform::Registry registry(platform::RegistryRoot::CurrentUser);
    registry.OpenKey("Software\\Darrowmere\\Veyrmoor", false);
    registry.WriteString("version", "0.85.0");
  }
  StartSite();
  StartLauncher();
  ASSERT_FALSE(MainWindow().empty());
  EXPECT_TRUE(fs::exists(demo_ / "launcher/Cache/info.txt"));
  launcher_.reset();
  site_.reset();
  fs::remove(client_ / "realmlist.wtf");

  const auto started = std::chrono::steady_clock::now();
  StartLauncher();
  std::string window = MainWindow();
  ASSERT_FALSE(window.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  const std::string log = ReadFileBytes(demo_ / "launcher/veyrmoor-launcher.log");
  EXPECT_NE(log.find("start: status \"Сервер обновлений недоступен. Можно играть\""),
            std::string::npos);
  EXPECT_EQ(ReadFileBytes(client_ / "realmlist.wtf"), "set realmlist 127.0.0.1:3724");
  PressPlay(window);
  EXPECT_TRUE(WaitFor([&] { return GameStarts() == 1; }, 20s));
  EXPECT_EQ(InstalledVersion(), "0.85.0");
}

// A server that sends info.txt at 2 bytes a second is never silent, so only the deadline of
// the start-up fetch ends it: the window comes all the same, saying the site is down.
TEST_F(LauncherEndToEndTest, InfoTxtAtTwoBytesASecondStillShowsTheWindowWithinFortySeconds) {
  ScriptedHttpServer slowSite([](const std::string& head, ScriptedConnection& connection) {
    if (head.starts_with("GET /Veyrmoor/info.txt ")) {
      connection.Trickle(ScriptedHttpServer::Response("HTTP/1.1 200 OK", {"Content-Length: 4000"},
                                                      std::string(4000, 'x')),
                         2, 1s);
    } else {
      connection.Send(ScriptedHttpServer::Response("HTTP/1.1 404 Not Found",
                                                   {"Content-Length: 0", "Connection: close"}, ""));
    }
  });
  host_.emplace("VEYRMOOR_UPDATE_HOST", slowSite.Host());
  const auto started = std::chrono::steady_clock::now();
  StartLauncher();
  EXPECT_FALSE(MainWindow().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 40s);
  EXPECT_FALSE(fs::exists(client_ / "realmlist.wtf"));
}

TEST_F(LauncherEndToEndTest, PatchThatAnswers404LeavesNoPatchFile) {
  fs::remove(demo_ / "site/patch_0_84_0.mpq");
  StartSite();
  StartLauncher();
  std::string window = MainWindow();
  ASSERT_FALSE(window.empty());
  PressPlay(window);
  EXPECT_TRUE(CloseBox("Error"));  // the download-failure box with the manual address
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(InstalledVersion(), "0.83.0");
  EXPECT_TRUE(fs::is_empty(demo_ / "launcher/patches"));
  EXPECT_EQ(LeftoverTemporaries(demo_), std::vector<std::string>{});
  EXPECT_NE(ReadFileBytes(demo_ / "site.log").find("GET /Veyrmoor/patch_0_84_0.mpq 404"),
            std::string::npos);
}

TEST_F(LauncherEndToEndTest, PatchWhoseScriptNamesAMissingFileStopsThere) {
  PublishPatch("patch_0_84_0.mpq",
               "[file]\r\nreadme.txt=%client%\\Veyrmoor Client\\readme.txt\r\n"
               "missing.txt=%client%\\Veyrmoor Client\\missing.txt\r\n"
               "[reg]\r\nSOFTWARE\\Darrowmere\\Veyrmoor Client=Never=0=x\r\n",
               {{"readme.txt", "read me"}});
  StartSite();
  StartLauncher();
  std::string window = MainWindow();
  ASSERT_FALSE(window.empty());
  PressPlay(window);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(client_ / "readme.txt"); }));
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(InstalledVersion(), "0.83.0");
  EXPECT_EQ(ReadFileBytes(client_ / "readme.txt"), "read me");  // what earlier lines did stays
  EXPECT_FALSE(fs::exists(client_ / "missing.txt"));
  EXPECT_FALSE(RegistryValueOf(platform::RegistryRoot::LocalMachine,
                               "SOFTWARE\\Darrowmere\\Veyrmoor Client", "Never"));
  EXPECT_EQ(LeftoverTemporaries(demo_), std::vector<std::string>{});
}

// A player whose client was damaged repairs it from the window's menu: a right click, the
// item, and the file is as published again, fetched alone from the site.
TEST_F(LauncherEndToEndTest, TheWindowMenuRepairsADamagedFile) {
  // The client of the newest version, published as its list and its files on the site.
  WriteFileBytes(client_ / "readme.txt", "Veyrmoor 0.85.0: read me first.\n");
  fs::create_directories(client_ / "Interface");
  WriteFileBytes(client_ / "Interface" / "Banner.txt", "banner v2\n");
  std::vector<ClientFile> files;
  std::string readmeHash;
  for (const char* name :
       {"launcher.exe", "readme.txt", "Data\\common.mpq", "Interface\\Banner.txt"}) {
    std::string native = name;
    std::replace(native.begin(), native.end(), '\\', '/');
    const fs::path file = client_ / native;
    const std::string hash = Output("sha256sum '" + file.string() + "' | cut -d' ' -f1");
    const auto digest = platform::ReadHexDigest(hash);
    ASSERT_TRUE(digest) << hash;
    files.push_back({std::string("Veyrmoor Client\\") + name, fs::file_size(file), *digest});
    fs::create_directories(demo_ / "site/files");
    fs::copy_file(file, demo_ / "site" / ClientFileAddress(*digest));
    if (native == "readme.txt") readmeHash = hash;
  }
  const fs::path list = demo_ / "site" / ClientListName("0.85.0");
  WriteFileBytes(list, FormatClientList(files));
  WriteFileBytes(demo_ / "site/info.txt",
                 ReadFileBytes(demo_ / "site/info.txt") + "client_0_85_0.txt.size=" +
                     std::to_string(fs::file_size(list)) + "\r\nclient_0_85_0.txt.sha256=" +
                     Output("sha256sum '" + list.string() + "' | cut -d' ' -f1") + "\r\n");
  {
    platform::Registry registry(platform::RegistryRoot::CurrentUser);
    registry.OpenKey("Software\\Darrowmere\\Veyrmoor", false);
    registry.WriteString("version", "0.85.0");
  }
  // One byte changed, as a bad disk or a crash leaves it; and a file of the player's own.
  const std::string published = ReadFileBytes(client_ / "readme.txt");
  std::string damaged = published;
  damaged[3] = 'X';
  WriteFileBytes(client_ / "readme.txt", damaged);
  WriteFileBytes(client_ / "my-notes.txt", "mine");

  StartSite();
  StartLauncher();
  const std::string window = MainWindow();
  ASSERT_FALSE(window.empty());
  // A right click on the background beside the buttons, then the menu's one item. The menu is
  // a window without a name of its own.
  const std::size_t unnamed = Windows("^$").size();
  std::system(("xdotool mousemove --window " + window + " 760 300 sleep 0.5 click 3").c_str());
  ASSERT_TRUE(WaitFor([&] { return Windows("^$").size() > unnamed; }, 20s)) << "no menu";
  Keys("Down Return");
  EXPECT_TRUE(CloseBox("Veyrmoor Client", 60s)) << "no box at the end of the check";
  EXPECT_NE(ReadFileBytes(demo_ / "launcher/veyrmoor-launcher.log")
                .find("box [Veyrmoor Client]: Проверено файлов: 4. Исправлено: 1."),
            std::string::npos);

  EXPECT_EQ(ReadFileBytes(client_ / "readme.txt"), published);
  EXPECT_EQ(ReadFileBytes(client_ / "my-notes.txt"), "mine");
  // Only the damaged file was fetched.
  const std::string log = ReadFileBytes(demo_ / "site.log");
  std::vector<std::string> fetched;
  for (std::size_t at = log.find("GET /Veyrmoor/files/"); at != std::string::npos;
       at = log.find("GET /Veyrmoor/files/", at + 1)) {
    fetched.push_back(log.substr(at, log.find('\n', at) - at));
  }
  ASSERT_FALSE(fetched.empty()) << log;
  for (const std::string& line : fetched) {
    EXPECT_TRUE(line.starts_with("GET /Veyrmoor/files/" + readmeHash + " 20")) << line;
  }
  EXPECT_EQ(LeftoverTemporaries(demo_), std::vector<std::string>{});
}

// The processes running the program file at path (their executable on disk is that very file,
// not one it replaced).
std::vector<pid_t> ProcessesRunning(const fs::path& path) {
  std::vector<pid_t> found;
  struct stat wanted {};
  if (stat(path.c_str(), &wanted) != 0) return found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat running {};
    // stat through /proc/PID/exe reaches the file the process runs, even a replaced one.
    if (stat((entry.path() / "exe").c_str(), &running) == 0 && running.st_dev == wanted.st_dev &&
        running.st_ino == wanted.st_ino) {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

// A step whose patch brings a new build of the launcher (the same program with bytes appended,
// which an ELF file ignores): once it is installed, the launcher running is the new file, with
// its window, and it goes on from the stored version.
TEST_F(LauncherEndToEndTest, AStepThatBringsANewLauncherRestartsIntoIt) {
  const fs::path program = demo_ / "launcher/veyrmoor-launcher";
  fs::copy_file(kBinaries / "veyrmoor-launcher", program);
  const std::string newBuild = ReadFileBytes(program) + "a newer build";
  PublishPatch("patch_0_84_0.mpq", "[file]\r\nveyrmoor-launcher=veyrmoor-launcher\r\n",
               {{"veyrmoor-launcher", newBuild}});
  StartSite();
  launcher_.emplace(std::vector<std::string>{program.string()}, demo_ / "launcher");
  std::string window = MainWindow();
  ASSERT_FALSE(window.empty());
  const std::vector<pid_t> old = ProcessesRunning(program);
  ASSERT_EQ(old.size(), 1u);

  PressPlay(window);
  ASSERT_TRUE(WaitFor([] { return InstalledVersion() == "0.84.0"; })) << InstalledVersion();
  EXPECT_TRUE(WaitFor([&] { return !launcher_->Running(); }, 30s)) << "the old launcher runs on";
  std::vector<pid_t> restarted;
  ASSERT_TRUE(WaitFor([&] { return (restarted = ProcessesRunning(program)).size() == 1; }, 30s));
  // Not started by this test: it is ended here, whatever the checks below find.
  struct EndAtExit {
    pid_t pid;
    ~EndAtExit() {
      kill(pid, SIGTERM);
      for (int i = 0; i < 50 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(100ms);
      kill(pid, SIGKILL);
    }
  } end{restarted[0]};
  EXPECT_NE(restarted[0], old[0]);
  EXPECT_EQ(ReadFileBytes(program), newBuild);
  EXPECT_EQ(Output("readlink /proc/" + std::to_string(restarted[0]) + "/cwd"),
            (demo_ / "launcher").string());

  window = MainWindow();
  ASSERT_FALSE(window.empty());
  PressPlay(window);
  ASSERT_TRUE(WaitFor([] { return InstalledVersion() == "0.85.0"; })) << InstalledVersion();
  PressPlay(window);
  EXPECT_TRUE(WaitFor([&] { return fs::exists(client_ / "started.log"); }));
  EXPECT_EQ(ProcessesRunning(program), std::vector<pid_t>{restarted[0]});
}

// One build of the launcher, packaged twice with `veyrmoor-patch package` for two operators
// (two sites, two keys), updates each operator's client from that operator's own site, refuses
// the other operator's info.txt, and stops at a broken veyrmoor.conf before fetching anything.
TEST_F(LauncherEndToEndTest, OneBuildPackagedForTwoOperatorsTrustsEachItsOwnSite) {
  ScopedEnvironment noOverride("VEYRMOOR_UPDATE_HOST", std::nullopt);
  struct Operator {
    std::string name;
    fs::path demo = {}, package = {};
    std::optional<Process> site = {};
    std::string url = {};
  };
  std::array<Operator, 2> operators{Operator{"a"}, Operator{"b"}};
  for (Operator& op : operators) {
    const MinisignKeys keys = MakeMinisignKeys(dir_.Path(), op.name);
    op.demo = dir_ / ("demo-" + op.name);
    ASSERT_EQ(
        std::system(("'" + (kSources / "demo/make-demo").string() + "' '" + kBinaries.string() +
                     "' '" + op.demo.string() + "' '" + keys.secretFile.string() + "' >/dev/null")
                        .c_str()),
        0);
    // Each operator's own game server, so the realm list shows whose info.txt was taken.
    const fs::path info = op.demo / "site" / "info.txt";
    std::string text = ReadFileBytes(info);
    text.replace(0, text.find('\r'), "server=set realmlist " + op.name + ".example");
    WriteFileBytes(info, text);
    MinisignFile(keys.secretFile, info);
    const fs::path portFile = op.demo / "site.port";
    op.site.emplace(std::vector<std::string>{
        (kBinaries / "tools/veyrmoor-site").string(), "--port", "0", "--port-file",
        portFile.string(), "--log", (op.demo / "site.log").string(), (op.demo / "site").string()});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(portFile); }, 20s));
    const std::string port = ReadFileBytes(portFile);
    op.url = "http://127.0.0.1:" + port.substr(0, port.find('\n')) + "/Veyrmoor/";
    // The launcher beside veyrmoor-patch in the build tree: the same binary for both.
    op.package = dir_ / ("package-" + op.name);
    const std::string package = (kBinaries / "tools/veyrmoor-patch").string() + " package '" +
                                op.package.string() + "' --site " + op.url + " --public-key '" +
                                keys.publicFile.string() + "' --skin '" +
                                (kSources / "demo/skin").string() + "' --check-site >/dev/null";
    ASSERT_EQ(std::system(package.c_str()), 0);
  }
  const auto realmList = [](const Operator& op) {
    return ReadFileBytes(op.demo / "Games" / "Veyrmoor Client" / "realmlist.wtf");
  };
  const auto start = [&](const Operator& op) {
    registry_.emplace("VEYRMOOR_REGISTRY", (op.demo / "registry.reg").string());
    launcher_.emplace(std::vector<std::string>{(op.package / "veyrmoor-launcher").string()},
                      op.package);
  };

  for (const Operator& op : operators) {
    SCOPED_TRACE(op.name);
    start(op);
    const std::string window = MainWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(realmList(op), "set realmlist " + op.name + ".example");
    PressPlay(window);
    EXPECT_TRUE(WaitFor([] { return InstalledVersion() == "0.84.0"; })) << InstalledVersion();
    launcher_.reset();
  }
  // Each client took its patch from its own operator's site.
  for (const Operator& op : operators) {
    const std::string log = ReadFileBytes(op.demo / "site.log");
    EXPECT_NE(log.find("GET /Veyrmoor/patch_0_84_0.mpq 200"), std::string::npos) << log;
  }

  // Operator b's genuine info.txt served on a's site: a's launcher refuses it (no box, the status
  // line says so, the log says why) and leaves the realm list and version as they were.
  Operator& a = operators[0];
  Operator& b = operators[1];
  for (const char* name : {"info.txt", "info.txt.minisig"}) {
    fs::copy_file(b.demo / "site" / name, a.demo / "site" / name,
                  fs::copy_options::overwrite_existing);
  }
  start(a);
  ASSERT_FALSE(MainWindow().empty());
  EXPECT_EQ(realmList(a), "set realmlist a.example");
  EXPECT_EQ(InstalledVersion(), "0.84.0");
  launcher_.reset();

  // A misspelled name in a's veyrmoor.conf: the box, the end, and nothing asked of the site.
  std::string config = ReadFileBytes(a.package / "veyrmoor.conf");
  config.replace(config.find("site="), 5, "sitte=");
  WriteFileBytes(a.package / "veyrmoor.conf", config);
  const std::string logBefore = ReadFileBytes(a.demo / "site.log");
  start(a);
  EXPECT_TRUE(CloseBox("Veyrmoor Client"));
  EXPECT_TRUE(WaitFor([&] { return !launcher_->Running(); }, 30s));
  EXPECT_EQ(ReadFileBytes(a.demo / "site.log"), logBefore);
  EXPECT_EQ(InstalledVersion(), "0.84.0");
  EXPECT_EQ(realmList(a), "set realmlist a.example");
}

}  // namespace
