#pragma once
// The patch install worker: opens patches\patch_<tag>.mpq, reads its install script and
// carries it out line by line, reporting to the window through notifications.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/files/file_lock.h"
#include "platform/trust/signature.h"
#include "platform/window/notifications.h"
#include "update/download/patch_verify.h"

namespace update {

// What one install needs, copied when the worker is created (no launcher state is read from
// the worker's thread).
struct InstallJob {
  std::string nextVersion;
  std::string clientPath;
  // With keys, PatchFile must verify with one of them (update/download/patch_verify.h) before the
  // archive is opened; otherwise the run ends with code 6, and a refused patch is removed with its
  // signature, so that the next press downloads them again.
  platform::TrustedKeys updateKeys;
  // The installation's lock (LockInstallation), when the caller holds it for this install.
  // Without it the worker takes the lock itself for its run, and a run that finds it held by
  // another launcher ends with code 5. (The same process taking the lock a second time would
  // find it busy, so a caller that holds it must pass it here.)
  std::shared_ptr<const platform::FileLock> installationLock = nullptr;
  PatchSource source{};  // what info.txt says of the patch, and its address on the site
};

class TInstallThread {
 public:
  // The worker's body, run on the calling thread. `stop` is looked at between script lines:
  // once set, the run ends after the line it is on, without a report (the window is closing).
  //
  // Before it opens any archive, the run puts right whatever an earlier install that was cut
  // short left (RecoverInstallation). A game archive it changes can be put back until the
  // archive is flushed at "close" (install_journal.h); a run that ends in any other way puts
  // the archive it has open back as it was before reporting, so the next press runs the patch
  // again from its first line onto the archive as it was. What earlier lines did to files, to
  // archives already closed and to the registry stays.
  static void Run(const InstallJob& job, platform::NotificationTarget& target,
                  const std::atomic<bool>& stop);
};

}  // namespace update
