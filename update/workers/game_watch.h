#pragma once
// Watching the game the launcher started, so the window can say that it is on its way, that it
// runs, and when it has ended.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/process/launch.h"
#include "platform/window/notifications.h"

namespace update {

// How often the watch looks at the game, and how long a game must have run where nothing else
// tells that it is up (POSIX).
inline constexpr std::chrono::milliseconds kGameWatchInterval{100};
inline constexpr std::chrono::milliseconds kGameSettleTime{2000};

// Sends WM_GAME_RUNNING once the game is up and WM_GAME_ENDED when it has ended, both with
// `serial` as wParam (so a report about an earlier game is told apart), then returns. Returns
// without a report as soon as `stop` is set (the launcher is closing).
void WatchGame(platform::StartedProgram& game, std::intptr_t serial,
               platform::NotificationTarget& target, const std::atomic<bool>& stop,
               std::chrono::milliseconds interval = kGameWatchInterval,
               std::chrono::milliseconds settle = kGameSettleTime);

}  // namespace update
