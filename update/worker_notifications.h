#pragma once
// The numbered notifications by which the workers report to the window. The numbers are
// used as they stand; 404 is not used.
namespace notifications {
constexpr unsigned WM_DOWNLOAD_DONE = 401;
constexpr unsigned WM_INSTALL_DONE = 402;
constexpr unsigned WM_INSTALL_PROGRESS = 403;
constexpr unsigned WM_INSTALL_ERROR = 405;
constexpr unsigned WM_DOWNLOAD_ERROR = 406;
}  // namespace notifications
using namespace notifications;
