#include "update/workers/game_watch.h"

#include <thread>

#include "update/workers/worker_notifications.h"

namespace update {

void WatchGame(platform::StartedProgram& game, std::intptr_t serial,
               platform::NotificationTarget& target, const std::atomic<bool>& stop,
               std::chrono::milliseconds interval, std::chrono::milliseconds settle) {
  // A short look at a time: the launcher that closes waits for this thread, and the game may
  // run for hours.
  bool toldRunning = false;
  while (!stop) {
    if (!game.Running()) {
      target.Send({WM_GAME_ENDED, serial, 0, game.EndText()});
      return;
    }
    if (!toldRunning && game.Ready(settle)) {
      toldRunning = true;
      target.Send({WM_GAME_RUNNING, serial, 0, {}});
    }
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace update
