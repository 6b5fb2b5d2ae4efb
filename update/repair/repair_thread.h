#pragma once
// The check-and-repair worker: compares every file of the client with the operator's list for
// the installed version (client_list.h), then fetches each missing or damaged file again from
// the update site (or its mirrors) and puts it in place. Files not on the list are never
// touched.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/file_lock.h"
#include "platform/net/http.h"
#include "platform/trust/signature.h"
#include "platform/window/notifications.h"
#include "update/download/patch_manifest.h"

namespace update {

// What one check needs, copied when the worker is created.
struct RepairJob {
  std::string clientPath;  // ClientPath: the folder %client% stands for, as the launcher writes it
  std::string siteFolder;  // the configured site's folder: the list and files/<sha256> lie below it
  std::vector<std::string> mirrorFolders;  // the same files, tried in this order after the site
  // info.txt's ".size" and ".sha256" lines of client_<tag>.txt (its fileName is the list's name).
  PatchManifestEntry list{};
  platform::TrustedKeys updateKeys;
  // The installation's lock, when the caller holds it; without it the worker takes it for the
  // repair (not for the check, which only reads).
  std::shared_ptr<const platform::FileLock> installationLock = nullptr;
  long stallSeconds = 0;  // the silence after which a host counts as stalled; 0: 60 seconds
};

// Where a check stands, sent as WM_REPAIR_PROGRESS's text (a plain line of numbers, so that it
// carries sizes past 4 GiB on a 32-bit build too).
struct RepairProgress {
  enum class Phase { kChecking = 0, kFetching = 1 };
  Phase phase = Phase::kChecking;
  std::size_t filesDone = 0;
  std::size_t filesTotal = 0;  // checking: the list's files; fetching: the files to fetch
  std::uint64_t bytesDone = 0;
  std::uint64_t bytesTotal = 0;

  std::string ToText() const;
  static std::optional<RepairProgress> FromText(std::string_view text);
};

// How a check ended, sent as WM_REPAIR_DONE's text.
struct RepairReport {
  bool cancelled = false;
  // Set when the check could not run at all (the list could not be fetched or was refused, the
  // installation is locked by another launcher): "Class: <type>\r\nMessage: <message>".
  std::string error;
  std::size_t checked = 0;   // files checked
  std::size_t wrong = 0;     // found missing or damaged
  std::size_t repaired = 0;  // of those, fetched and put in place
  // The files that could not be repaired, each with why (UTF-8, for the box).
  std::vector<std::pair<std::string, std::string>> failed;

  std::string ToText() const;
  static std::optional<RepairReport> FromText(std::string_view text);
};

class TRepairThread {
 public:
  // The worker's body, run on the calling thread. Fetches the list from the site (checked
  // against job.list's size and hash, which a list must have), hashes every listed file under
  // job.clientPath with WM_REPAIR_PROGRESS as it goes, then fetches each file found wrong into a
  // temporary beside it (resuming a part an earlier run left), checks its size and hash, and
  // renames it into place under the installation lock. Ends with WM_REPAIR_DONE carrying the
  // report. `cancel`, once set, ends the run soon (the report says cancelled); a file being
  // fetched keeps its partial temporary for the next run. HttpClient is the launcher's patch
  // client, which closing the launcher aborts.
  static void Run(const RepairJob& job, platform::HttpClient& HttpClient,
                  platform::NotificationTarget& target, const std::atomic<bool>& cancel);
};

}  // namespace update
