#pragma once
// The patch download worker: fetches one archive into PatchFile and reports to the window.
#include <optional>
#include <string>
#include <vector>

#include "platform/net/http.h"
#include "platform/trust/signature.h"
#include "platform/window/notifications.h"
#include "update/download/patch_manifest.h"

namespace update {

// What one download needs, copied when the worker is created.
struct DownloadJob {
  std::string url;       // the patch on the update site
  std::string fileName;  // PatchFile: "patches\\patch_<tag>.mpq"
  platform::TrustedKeys updateKeys;
  // What the accepted info.txt says of the patch (its size and hash), when it says anything.
  PatchManifestEntry manifest{};
  // The same file on the mirrors, tried in this order after url.
  std::vector<std::string> mirrorUrls{};
  // The silence after which a host counts as stalled; 0: the client's own rule (60 seconds).
  long stallSeconds = 0;
};

class TDownloadThread {
 public:
  // The worker's body, run on the calling thread: streams the patch into the job's fileName +
  // ".part", renamed into place after a complete 2xx body; then WM_DOWNLOAD_DONE, and after a
  // failure WM_DOWNLOAD_ERROR carrying "Class: <type>\r\nMessage: <message>" as its text.
  // The patch is asked of the update site (url) first, then of each mirror in turn. A host that
  // refuses, answers an error status, falls silent for the stall time or breaks off is left for
  // the next; with a size and hash for the patch in the manifest the next host is asked only for
  // the rest (a range request), without them it sends the whole file. Bytes that fail the size
  // or hash are dropped and the next host starts from the first byte. The error box's text is
  // the last host's failure; a failed write to the disk or closing the launcher ends at once.
  // A transfer that breaks off on the last host keeps its partial file, which the next run for
  // the same url continues (see FileSink).
  // With a size and hash (from the accepted info.txt) the body is checked against them as it
  // arrives and before the rename (update/download/patch_manifest.h), with or without a key,
  // and no signature is fetched. With a key and no such lines, url + ".minisig" is fetched from
  // the update site first, refused at once when it is malformed, made with none of the keys or
  // names another file, and stored as fileName + ".minisig" together with the archive: either both
  // are in place afterwards or neither is new. The install worker checks the archive again
  // before it reads it. The client's work events read as one download across the hosts.
  // HttpClient is the launcher's patch client, which closing the launcher aborts.
  static void Run(const DownloadJob& job, platform::HttpClient& HttpClient,
                  platform::NotificationTarget& target);
};

}  // namespace update
