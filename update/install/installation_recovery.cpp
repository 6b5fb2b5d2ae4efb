#include "update/install/installation_recovery.h"

#include <optional>
#include <system_error>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/files/durable_file.h"
#include "platform/files/links.h"
#include "platform/files/paths.h"
#include "platform/log/log.h"
#include "platform/mpq/mpq_archive.h"
#include "platform/text/display_text.h"
#include "update/install/install_journal.h"
#include "update/install/record_paths.h"

namespace update {

namespace {

constexpr char kRecordFolderName[] = "veyrmoor-install";
constexpr char kLockFileName[] = "lock";

// Keeps a record that is not to be obeyed under a name recovery never reads again, beside the
// others, so that the player can send it in. Throws platform::FileError when it cannot be
// renamed: it then stays where it is, still not obeyed.
std::string SetAside(const std::filesystem::path& record, const std::string& reason) {
  std::filesystem::path kept = record;
  kept += kSetAsideExtension;
  std::error_code error;
  for (int number = 2; std::filesystem::exists(std::filesystem::symlink_status(kept, error));
       ++number) {
    kept = record;
    kept += "-" + std::to_string(number) + kSetAsideExtension;
  }
  std::filesystem::rename(record, kept, error);
  if (error) {
    throw platform::FileError("Cannot set aside the install record '" +
                              platform::DisplayPath(record) + "' (" + reason +
                              "): " + platform::DisplayTextFromSystem(error.message()));
  }
  platform::SyncFolder(record.parent_path());
  return "Set aside the install record '" + platform::DisplayPath(record) + "' as '" +
         platform::DisplayPath(kept.filename()) + "': " + reason;
}

// Why an undo or compaction record's archive must not be obeyed: the archive is cut back and
// rewritten, and the folder beside it (its compaction's) removed whole.
std::optional<std::string> ArchiveProblem(const std::filesystem::path& archive,
                                          const std::filesystem::path& clientFolder) {
  for (const std::filesystem::path& path :
       {archive, platform::MpqArchive::CompactionFolder(archive)}) {
    if (std::optional<std::string> problem = RecordPathProblem(path, {clientFolder})) {
      return "'" + RecordPathText(path) + "': " + *problem;
    }
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path InstallRecordFolder(std::string_view clientPath) {
  return platform::NativePath(clientPath) / kRecordFolderName;
}

platform::FileLock LockInstallation(std::string_view clientPath) {
  const std::filesystem::path folder = InstallRecordFolder(clientPath);
  // Only the record folder itself is made: a client folder that is not there is no place to
  // install to. A folder that cannot be made shows as a lock that cannot be taken; so does a
  // link in its place, which would put the lock and the records anywhere it points.
  std::error_code ignored;
  if (std::filesystem::create_directory(folder, ignored)) {
    // The records are flushed into the folder; its own name must reach the disk as well, or a
    // power cut can lose the folder with every record in it.
    platform::SyncFolder(folder.parent_path());
  }
  if (platform::IsLinkOrReparsePoint(folder, ignored)) {
    return platform::FileLock::Refused(folder / kLockFileName,
                                       "the record folder is a symbolic link");
  }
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
  const std::filesystem::path clientFolder = platform::NativePath(clientPath);
  // Relative "[file]" targets lie in the launcher's own folder, its current one.
  std::vector<std::filesystem::path> targetRoots = {clientFolder};
  if (std::filesystem::path own = std::filesystem::current_path(error); !error) {
    targetRoots.push_back(own);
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
          platform::LogWarning("recovery: " + platform::DisplayPath(entry) +
                               " unreadable, removed");
        } else if (std::optional<std::string> problem =
                       ArchiveProblem(record->archive, clientFolder)) {
          result.setAside.push_back(SetAside(entry, *problem));
          platform::LogError("recovery: " + platform::DisplayPath(entry) +
                             " set aside: " + *problem);
        } else {
          ApplyInstallRecord(entry, *record);
          platform::LogWarning("recovery: " + platform::DisplayPath(entry) + " applied");
        }
        result.outcome = RecoveryResult::Outcome::Recovered;
      } else if (name == kTargetFolderRecordName) {
        const TargetFolderList list = ReadTargetFolderRecord(entry);
        std::optional<std::string> problem;
        for (const std::filesystem::path& target : list.folders) {
          if ((problem = RecordPathProblem(target, targetRoots))) {
            problem = "'" + RecordPathText(target) + "': " + *problem;
            break;
          }
        }
        if (problem) {
          result.setAside.push_back(SetAside(entry, *problem));
          platform::LogError("recovery: " + platform::DisplayPath(entry) +
                             " set aside: " + *problem);
        } else {
          RemoveTargetLeftovers(entry, list);
          platform::LogWarning("recovery: leftovers named in " + platform::DisplayPath(entry) +
                               " removed");
        }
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

}  // namespace update
