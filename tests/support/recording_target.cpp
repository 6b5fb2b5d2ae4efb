/*
 * Turns one notification into a line of text for tests to compare, and anything that fits no known
 * form into a line with all four of its fields.
 */
#include "support/recording_target.h"

#include "update/workers/worker_notifications.h"

using namespace update;

std::string Describe(const platform::Notification& notification) {
  switch (notification.number) {
    case WM_INSTALL_PROGRESS:
      // Another wParam breaks out to the last return: wParam 2 with lParam 7 reads "unexpected",
      // the number, then "2 7" and the text.
      if (notification.wParam == 0) return "position " + std::to_string(notification.lParam);
      if (notification.wParam == 1) return "maximum " + std::to_string(notification.lParam);
      break;
    case WM_INSTALL_DONE:
      if (notification.wParam == 0 && notification.lParam == 0 && notification.text.empty()) {
        return "done";
      }
      break;
    case WM_INSTALL_ERROR:
      if (notification.wParam == 0) {
        return "error " + std::to_string(notification.lParam) + ": " + notification.text;
      }
      break;
    case WM_DOWNLOAD_DONE:
      // wParam and lParam are not looked at here, so odd values in them would not show.
      return "download done";
    case WM_DOWNLOAD_ERROR:
      return "download error: " + notification.text;
  }
  return "unexpected " + std::to_string(notification.number) + " " +
         std::to_string(notification.wParam) + " " + std::to_string(notification.lParam) + " " +
         notification.text;
}
