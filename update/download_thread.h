#pragma once
// The patch download worker: fetches one archive into PatchFile and reports to the window.
#include <string>

#include "platform/http.h"
#include "platform/notifications.h"

class TDownloadThread {
 public:
  // The worker's body, run on the calling thread: streams URL into a temporary file beside
  // FileName, renamed into place after a complete 2xx body; then WM_DOWNLOAD_DONE, and after
  // a failure WM_DOWNLOAD_ERROR carrying "Class: <type>\r\nMessage: <message>" as its text.
  static void Run(const std::string& URL, const std::string& FileName,
                  platform::HttpClient& HttpClient, platform::NotificationTarget& target);
};
