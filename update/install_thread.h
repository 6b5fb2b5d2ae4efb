#pragma once
// The patch install worker: opens patches\patch_<tag>.mpq, reads its install script and
// carries it out line by line, reporting to the window through notifications.
#include <atomic>
#include <optional>
#include <string>

#include "platform/notifications.h"
#include "platform/signature.h"
#include "update/patch_verify.h"

// What one install needs, copied when the worker is created (no launcher state is read from
// the worker's thread).
struct InstallJob {
  std::string nextVersion;
  std::string clientPath;
  // With a key, PatchFile must verify (update/patch_verify.h) before the archive is opened;
  // otherwise the run ends with code 6, and a refused patch is removed with its signature,
  // so that the next press downloads them again.
  std::optional<platform::PublicKey> updateKey;
  PatchSource source{};  // what info.txt says of the patch, and its address on the site
};

class TInstallThread {
 public:
  // The worker's body, run on the calling thread. `stop` is looked at between script lines:
  // once set, the run ends after the line it is on, without a report (the window is closing).
  static void Run(const InstallJob& job, platform::NotificationTarget& target,
                  const std::atomic<bool>& stop);
};
