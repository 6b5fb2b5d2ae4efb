#pragma once
// The patch download worker: fetches one archive into PatchFile and reports to the window.
#include <optional>
#include <string>

#include "platform/net/http.h"
#include "platform/trust/signature.h"
#include "platform/window/notifications.h"
#include "update/download/patch_manifest.h"

// What one download needs, copied when the worker is created.
struct DownloadJob {
  std::string url;
  std::string fileName;  // PatchFile: "patches\\patch_<tag>.mpq"
  platform::TrustedKeys updateKeys;
  // What the accepted info.txt says of the patch (its size and hash), when it says anything.
  PatchManifestEntry manifest{};
};

class TDownloadThread {
 public:
  // The worker's body, run on the calling thread: streams the job's url into its fileName +
  // ".part", renamed into place after a complete 2xx body; then WM_DOWNLOAD_DONE, and after a
  // failure WM_DOWNLOAD_ERROR carrying "Class: <type>\r\nMessage: <message>" as its text. A
  // transfer that breaks off keeps its partial file, which the next run for the same url
  // continues (see FileSink); a failed write to the disk removes it.
  // With updateKeys and a size and hash for the patch in the manifest (from the accepted
  // info.txt), the body is checked against them as it arrives and before the rename
  // (update/download/patch_manifest.h), and no signature is fetched; a body refused so is removed,
  // not kept for continuing. With a key and no such lines, url + ".minisig" is fetched first,
  // refused at once when it is malformed, made with none of the keys or names another file, and
  // stored as fileName + ".minisig" together with the archive: either both are in place
  // afterwards or neither is new. The install worker checks the archive again before it
  // reads it. HttpClient is the launcher's patch client, which closing the launcher aborts.
  static void Run(const DownloadJob& job, platform::HttpClient& HttpClient,
                  platform::NotificationTarget& target);
};
