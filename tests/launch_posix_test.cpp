#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/launch.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

std::vector<std::string> Lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The record a stand-in program leaves: its working folder, then one line per argument. It is
// renamed into place when complete, so its appearance means the program ran to the end.
std::optional<std::vector<std::string>> WaitForRecord(const fs::path& record,
                                                      std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(record)) return Lines(record);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// A game client folder with a stand-in launcher.exe, and a folder to serve as the PATH.
class StartProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(ClientFolder());
    fs::create_directories(SearchFolder());
    if (const char* path = ::getenv("PATH")) previousPath_ = path;
    ::setenv("PATH", SearchFolder().c_str(), 1);
    // No Wine of the machine's, and the launcher's own registry: no game prefix.
    ::unsetenv("WINE");
    ::setenv("VEYRMOOR_REGISTRY", (clientPath_ / "registry.reg").c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", previousPath_.c_str(), 1); }

  fs::path ClientFolder() const { return clientPath_ / "Veyrmoor Client"; }
  fs::path SearchFolder() const { return clientPath_ / "bin"; }
  fs::path Record() const { return clientPath_ / "record.txt"; }

  void WriteRecorder(const fs::path& path, bool executable) const {
    std::ofstream(path) << "#!/bin/sh\n"
                        << "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '"
                        << Record().string() << ".part'\n"
                        << "/bin/mv '" << Record().string() << ".part' '" << Record().string()
                        << "'\n";
    fs::permissions(
        path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  }

  std::shared_ptr<platform::StartedProgram> StartGame() const {
    const std::string ClientPath = clientPath_.Path().string();
    return platform::StartProgram(ClientPath + "\\Veyrmoor Client\\launcher.exe", "-runonce",
                                  ClientPath + "\\Veyrmoor Client\\");
  }

  // The started program is the launcher's child while it runs; once it is known to have ended
  // it has been collected, so nothing lingers as a zombie.
  static bool EndsAndIsCollected(platform::StartedProgram& program) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (program.Running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !program.Running() && NoChildLeft();
  }

  static bool NoChildLeft() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
  }

  TempDir clientPath_;
  std::string previousPath_;
};

TEST_F(StartProgramTest, StartsAnExecutableWithItsArgumentInTheClientFolder) {
  WriteRecorder(ClientFolder() / "launcher.exe", true);

  const auto game = StartGame();

  const auto record = WaitForRecord(Record(), std::chrono::seconds(10));
  ASSERT_TRUE(record) << "the program was not started";
  EXPECT_THAT(*record, ElementsAre(ClientFolder().string(), "-runonce"));
  EXPECT_TRUE(EndsAndIsCollected(*game));
}

// Play asks this to start no second copy: the game runs until it ends, whatever the launcher
// asks in between, and is up for its player once it has run for the settling time.
TEST_F(StartProgramTest, TheStartedGameIsKnownToRunUntilItEnds) {
  const fs::path end = clientPath_ / "end";
  std::ofstream(ClientFolder() / "launcher.exe")
      << "#!/bin/sh\nwhile [ ! -e '" << end.string()
      << "' ] && [ -e launcher.exe ]; do sleep 0.02; done\n";
  fs::permissions(ClientFolder() / "launcher.exe", fs::perms::owner_all);

  const auto game = StartGame();
  for (int look = 0; look < 5; ++look) {
    EXPECT_TRUE(game->Running());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(game->Ready(std::chrono::milliseconds(0)));
  EXPECT_FALSE(game->Ready(std::chrono::hours(1)));
  EXPECT_FALSE(NoChildLeft());

  std::ofstream(end.string()) << "";
  EXPECT_TRUE(EndsAndIsCollected(*game));
  EXPECT_FALSE(game->Ready(std::chrono::milliseconds(0)));
}

// The executable bit says nothing: every file of an NTFS or FAT drive has it.
TEST_F(StartProgramTest, StartsAWindowsProgramThroughWineOnThePathWhateverItsModeBits) {
  WriteRecorder(SearchFolder() / "wine", true);
  for (bool executable : {false, true}) {
    SCOPED_TRACE(executable ? "executable" : "not executable");
    fs::remove(Record());
    std::ofstream(ClientFolder() / "launcher.exe") << "MZ";
    fs::permissions(
        ClientFolder() / "launcher.exe",
        executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);

    const auto wine = StartGame();

    const auto record = WaitForRecord(Record(), std::chrono::seconds(10));
    ASSERT_TRUE(record) << "wine was not started";
    EXPECT_THAT(*record, ElementsAre(ClientFolder().string(),
                                     (ClientFolder() / "launcher.exe").string(), "-runonce"));
    EXPECT_TRUE(EndsAndIsCollected(*wine));
  }
}

// Without a game prefix chosen at start, a Windows program under a prefix's drive_c belongs to
// that prefix, whatever WINEPREFIX the launcher itself was started with.
TEST_F(StartProgramTest, AWindowsProgramInAPrefixsDriveCStartsInThatPrefix) {
  const fs::path prefix = clientPath_ / "prefix";
  const fs::path folder = prefix / "drive_c" / "Games" / "Veyrmoor Client";
  fs::create_directories(folder);
  std::ofstream(prefix / "system.reg") << "WINE REGISTRY Version 2\n";
  std::ofstream(folder / "launcher.exe") << "MZ";
  std::ofstream(SearchFolder() / "wine")
      << "#!/bin/sh\nprintf '%s\\n' \"$WINEPREFIX\" > '" << Record().string() << ".part'\n/bin/mv '"
      << Record().string() << ".part' '" << Record().string() << "'\n";
  fs::permissions(SearchFolder() / "wine", fs::perms::owner_all);
  const std::string previous = ::getenv("WINEPREFIX") != nullptr ? ::getenv("WINEPREFIX") : "";
  ::setenv("WINEPREFIX", (clientPath_ / "elsewhere").c_str(), 1);

  const std::string ClientPath = (prefix / "drive_c" / "Games").string();
  const auto wine = platform::StartProgram(ClientPath + "\\Veyrmoor Client\\launcher.exe",
                                           "-runonce", ClientPath + "\\Veyrmoor Client\\");

  const auto record = WaitForRecord(Record(), std::chrono::seconds(10));
  EXPECT_TRUE(EndsAndIsCollected(*wine));
  if (previous.empty()) {
    ::unsetenv("WINEPREFIX");
  } else {
    ::setenv("WINEPREFIX", previous.c_str(), 1);
  }
  ASSERT_TRUE(record) << "wine was not started";
  EXPECT_THAT(*record, ElementsAre(prefix.string()));
}

// Nothing starts, and the player is told which file and why instead of Play doing nothing.
TEST_F(StartProgramTest, AGameThatCannotStartIsAnError) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no launcher.exe
    bool executable;
    const char* reason;
  };
  const Case cases[] = {
      {"a Windows program, no wine on the PATH", "MZ", true, "Wine is not installed"},
      {"launcher.exe missing", nullptr, false, "does not exist"},
      {"a script without the executable bit", "#!/bin/sh\n", false, "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(ClientFolder() / "launcher.exe");
    if (c.content != nullptr) {
      std::ofstream(ClientFolder() / "launcher.exe") << c.content;
      fs::permissions(
          ClientFolder() / "launcher.exe",
          c.executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    }

    try {
      StartGame();
      ADD_FAILURE() << "no error";
    } catch (const platform::LaunchError& error) {
      EXPECT_THAT(error.what(), ::testing::HasSubstr("launcher.exe"));
      EXPECT_THAT(error.what(), ::testing::HasSubstr(c.reason));
    }
    EXPECT_TRUE(NoChildLeft());
  }
}

TEST_F(StartProgramTest, AWorkingFolderThatCannotBeEnteredIsAnError) {
  WriteRecorder(ClientFolder() / "launcher.exe", true);
  const std::string ClientPath = clientPath_.Path().string();
  EXPECT_THROW(platform::StartProgram(ClientPath + "\\Veyrmoor Client\\launcher.exe", "-runonce",
                                      ClientPath + "\\Missing\\"),
               platform::LaunchError);
  EXPECT_FALSE(WaitForRecord(Record(), std::chrono::milliseconds(300)));
}

}  // namespace
