#pragma once
// The patch download worker: fetches one archive into PatchFile and reports to the window.
#include <optional>
#include <string>

#include "platform/http.h"
#include "platform/notifications.h"
#include "platform/signature.h"

class TDownloadThread {
 public:
  // The worker's body, run on the calling thread: streams URL into FileName + ".part", renamed
  // into place after a complete 2xx body; then WM_DOWNLOAD_DONE, and after a failure
  // WM_DOWNLOAD_ERROR carrying "Class: <type>\r\nMessage: <message>" as its text. A transfer
  // that breaks off keeps its partial file, which the next run for the same URL continues
  // (see FileSink); a failed write to the disk removes it.
  // With an updateKey, URL + ".minisig" is fetched first and stored as FileName + ".minisig"
  // together with the archive: either both are in place afterwards or neither is new. The
  // install worker checks the pair; this worker does not.
  static void Run(const std::string& URL, const std::string& FileName,
                  platform::HttpClient& HttpClient, platform::NotificationTarget& target,
                  const std::optional<platform::PublicKey>& updateKey);
};
