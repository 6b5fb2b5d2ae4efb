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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/launch.h"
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

  void StartGame() const {
    const std::string ClientPath = clientPath_.Path().string();
    platform::StartProgram(ClientPath + "\\Veyrmoor Client\\launcher.exe", "-runonce",
                           ClientPath + "\\Veyrmoor Client\\");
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

  StartGame();

  const auto record = WaitForRecord(Record(), std::chrono::seconds(10));
  ASSERT_TRUE(record) << "the program was not started";
  EXPECT_THAT(*record, ElementsAre(ClientFolder().string(), "-runonce"));
  EXPECT_TRUE(NoChildLeft()) << "the started program is still the launcher's child";
}

TEST_F(StartProgramTest, StartsAProgramThatIsNotExecutableThroughWineOnThePath) {
  std::ofstream(ClientFolder() / "launcher.exe") << "MZ";
  WriteRecorder(SearchFolder() / "wine", true);

  StartGame();

  const auto record = WaitForRecord(Record(), std::chrono::seconds(10));
  ASSERT_TRUE(record) << "wine was not started";
  EXPECT_THAT(*record, ElementsAre(ClientFolder().string(),
                                   (ClientFolder() / "launcher.exe").string(), "-runonce"));
  EXPECT_TRUE(NoChildLeft());
}

// What the player would see as "nothing happens": no program, no exception, no child.
TEST_F(StartProgramTest, StartsNothingWhenThereIsNothingToStart) {
  struct Case {
    const char* name;
    bool launcherExists;
    bool launcherExecutable;
  };
  const Case cases[] = {
      {"not executable, no wine on the PATH", true, false},
      {"launcher.exe missing", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(ClientFolder() / "launcher.exe");
    if (c.launcherExists) WriteRecorder(ClientFolder() / "launcher.exe", c.launcherExecutable);

    EXPECT_NO_THROW(StartGame());

    EXPECT_FALSE(WaitForRecord(Record(), std::chrono::milliseconds(300)));
    EXPECT_TRUE(NoChildLeft());
  }
}

}  // namespace
