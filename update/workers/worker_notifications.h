#pragma once

namespace update {
// The numbered notifications by which the workers report to the window. The numbers are
// used as they stand; 404 is not used. They keep the names window messages have, at global
// scope like those.
inline constexpr unsigned WM_DOWNLOAD_DONE = 401;
inline constexpr unsigned WM_INSTALL_DONE = 402;
inline constexpr unsigned WM_INSTALL_PROGRESS = 403;
inline constexpr unsigned WM_INSTALL_ERROR = 405;
inline constexpr unsigned WM_DOWNLOAD_ERROR = 406;
// From the watch over the started game (update/workers/game_watch.h): it is up, it has ended.
// wParam is the start's serial number.
inline constexpr unsigned WM_GAME_RUNNING = 407;
inline constexpr unsigned WM_GAME_ENDED = 408;

// WM_INSTALL_DONE's wParam when the install wrote the launcher's own program file: the
// launcher is to start the new one and end.
inline constexpr int kInstallReplacedLauncher = 1;

// From the check-and-repair worker (update/repair/repair_thread.h): where it stands, and its
// report at the end.
inline constexpr unsigned WM_REPAIR_PROGRESS = 409;
inline constexpr unsigned WM_REPAIR_DONE = 410;

}  // namespace update
