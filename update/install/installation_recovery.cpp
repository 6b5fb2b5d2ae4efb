#include "update/install/installation_recovery.h"

#include <system_error>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/files/paths.h"
#include "platform/log/log.h"
#include "platform/text/display_text.h"
#include "update/install/install_journal.h"

namespace {

constexpr char kRecordFolderName[] = "veyrmoor-install";
constexpr char kLockFileName[] = "lock";

}  // namespace

std::filesystem::path InstallRecordFolder(std::string_view clientPath) {
  return platform::NativePath(clientPath) / kRecordFolderName;
}

platform::FileLock LockInstallation(std::string_view clientPath) {
  const std::filesystem::path folder = InstallRecordFolder(clientPath);
  // Only the record folder itself is made: a client folder that is not there is no place to
  // install to. A folder that cannot be made shows as a lock that cannot be taken.
  std::error_code ignored;
  std::filesystem::create_directory(folder, ignored);
  return platform::FileLock::TryAcquire(folder / kLockFileName);
}

RecoveryResult RecoverInstallation(std::string_view clientPath,
                                   const platform::FileLock* heldLock) {
  RecoveryResult result;
  const std::filesystem::path folder = InstallRecordFolder(clientPath);
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return result;

  platform::FileLock ownLock;
  if (heldLock == nullptr || !heldLock->Held()) {
    ownLock = LockInstallation(clientPath);
    if (ownLock.GetState() == platform::FileLock::State::Busy) {
      result.outcome = RecoveryResult::Outcome::Busy;
      return result;
    }
    if (!ownLock.Held()) {
      result.outcome = RecoveryResult::Outcome::Failed;
      result.error =
          "Cannot lock '" + platform::DisplayPath(ownLock.Path()) + "': " + ownLock.Error();
      return result;
    }
  }

  std::vector<std::filesystem::path> entries;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    entries.push_back(it->path());
  }
  if (error) {
    result.outcome = RecoveryResult::Outcome::Failed;
    result.error = "Cannot read '" + platform::DisplayPath(folder) +
                   "': " + platform::DisplayTextFromSystem(error.message());
    return result;
  }
  for (const std::filesystem::path& entry : entries) {
    const std::string name = entry.filename().string();
    try {
      if (entry.extension() == kUndoRecordExtension) {
        std::optional<InstallRecord> record = ReadInstallRecord(entry);
        // Records are renamed into place whole, so one that does not read was never one the
        // install went by; nothing is undone from it.
        if (!record) {
          std::filesystem::remove(entry, error);
        } else {
          ApplyInstallRecord(entry, *record);
        }
        platform::LogWarning("recovery: " + platform::DisplayPath(entry) +
                             (record ? " applied" : " unreadable, removed"));
        result.outcome = RecoveryResult::Outcome::Recovered;
      } else if (name == kTargetFolderRecordName) {
        RemoveTargetLeftovers(entry);
        platform::LogWarning("recovery: leftovers named in " + platform::DisplayPath(entry) +
                             " removed");
        result.outcome = RecoveryResult::Outcome::Recovered;
      } else if (name.find(".tmp-") != std::string::npos) {
        std::filesystem::remove(entry, error);  // a record whose writing was cut short
      }
    } catch (const std::exception& failure) {
      result.outcome = RecoveryResult::Outcome::Failed;
      result.error = failure.what();
      return result;
    }
  }
  return result;
}

void LogRecovery(const RecoveryResult& result) {
  using Outcome = RecoveryResult::Outcome;
  if (result.outcome == Outcome::Recovered) {
    platform::LogWarning("recovery: an install cut short was undone");
  } else if (result.outcome == Outcome::Busy) {
    platform::LogInfo("recovery: left to the launcher that holds the install lock");
  } else if (result.outcome == Outcome::Failed) {
    platform::LogError("recovery failed: " + result.error);
  }
}
