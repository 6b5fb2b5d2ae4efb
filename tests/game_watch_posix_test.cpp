// ctest-labels: threaded
// The watch over the started game, with real stand-in games: it says once that the game is up
// and once that it has ended, each with its start's serial number, and a launcher that closes
// ends the watch at once, while the game runs on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_target.h"
#include "support/temp_dir.h"
#include "update/workers/game_watch.h"
#include "update/workers/worker_notifications.h"

using namespace update;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class GameWatchTest : public ::testing::Test {
 protected:
  ~GameWatchTest() override { std::ofstream(End().string()) << ""; }

  fs::path End() const { return folder_ / "end"; }
  // A stand-in game that runs until the test lets it end.
  std::shared_ptr<platform::StartedProgram> StartGame(const std::string& body) {
    const fs::path game = folder_ / "launcher.exe";
    std::ofstream(game) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(game, fs::perms::owner_all);
    return platform::StartProgram(folder_.Path().string() + "\\launcher.exe", "", "");
  }

  TempDir folder_;
  RecordingTarget target_;
  std::atomic<bool> stop_{false};
};

TEST_F(GameWatchTest, SaysOnceThatTheGameIsUpAndOnceThatItHasEnded) {
  const auto game = StartGame("while [ ! -e '" + End().string() + "' ] && [ -e '" +
                              folder_.Path().string() + "' ]; do sleep 0.02; done");
  std::thread watch([&] { WatchGame(*game, 7, target_, stop_, 10ms, 100ms); });
  for (int i = 0; i < 500 && target_.Numbers().empty(); ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(100ms);  // room for a second report that must not come
  EXPECT_EQ(target_.Numbers(), std::vector<unsigned>{WM_GAME_RUNNING});

  std::ofstream(End().string()) << "";
  watch.join();
  EXPECT_EQ(target_.Numbers(), (std::vector<unsigned>{WM_GAME_RUNNING, WM_GAME_ENDED}));
  EXPECT_EQ(target_.WParams(), (std::vector<std::intptr_t>{7, 7}));
  EXPECT_FALSE(game->Running());
}

TEST_F(GameWatchTest, AGameThatEndsBeforeItSettlesIsOnlyToldToHaveEnded) {
  const auto game = StartGame("exit 0");
  WatchGame(*game, 1, target_, stop_, 10ms, 1h);
  EXPECT_EQ(target_.Numbers(), std::vector<unsigned>{WM_GAME_ENDED});
}

// How the game ended goes with the report, for the support log.
TEST_F(GameWatchTest, TheReportSaysHowTheGameEnded) {
  const std::pair<const char*, const char*> cases[] = {
      {"exit 3", "exit code 3"},
      {"kill -9 $$", "ended by signal 9"},
  };
  for (const auto& [body, told] : cases) {
    SCOPED_TRACE(body);
    RecordingTarget target;
    const auto game = StartGame(body);
    WatchGame(*game, 1, target, stop_, 10ms, 1h);
    EXPECT_EQ(target.LastText(), told);
  }
}

TEST_F(GameWatchTest, AClosingLauncherEndsTheWatchWithoutAReportAndTheGameRunsOn) {
  const auto game = StartGame("while [ ! -e '" + End().string() + "' ] && [ -e '" +
                              folder_.Path().string() + "' ]; do sleep 0.02; done");
  std::thread watch([&] { WatchGame(*game, 1, target_, stop_, 10ms, 1h); });
  std::this_thread::sleep_for(50ms);
  stop_ = true;
  watch.join();
  EXPECT_TRUE(target_.Numbers().empty());
  EXPECT_TRUE(game->Running());
}

}  // namespace
