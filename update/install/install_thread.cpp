#include "update/install/install_thread.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/files/paths.h"
#include "platform/log/log.h"
#include "platform/mpq/mpq_archive.h"
#include "platform/process/own_program.h"
#include "platform/registry/registry.h"
#include "platform/text/display_text.h"
#include "update/install/archive_update.h"
#include "update/install/install_journal.h"
#include "update/install/install_script.h"
#include "update/install/install_steps.h"
#include "update/install/installation_recovery.h"
#include "update/site/site_address.h"
#include "update/workers/worker_notifications.h"

namespace update {

namespace {

// A compaction rewrites the whole archive; it is worth that only when it gives back more than
// this share of the archive. Below it the gaps of replaced files stay until a later patch
// leaves enough of them, which costs disk space and nothing else.
constexpr std::uint64_t kCompactionShare = 10;  // one tenth

// What a script line does, for the support log.
const char* ActionOf(ScriptLine::Kind kind) {
  switch (kind) {
    case ScriptLine::Kind::File:
      return "copy to disk";
    case ScriptLine::Kind::UpdateOpen:
      return "open archive";
    case ScriptLine::Kind::UpdateClose:
      return "close archive";
    case ScriptLine::Kind::UpdateAdd:
      return "add to archive";
    case ScriptLine::Kind::Reg:
      return "registry value";
    case ScriptLine::Kind::Header:
      return "section";
    default:
      return "nothing to do";
  }
}

// Where one run stands. Everything it holds is released with it, however the run ends.
class InstallRun {
 public:
  InstallRun(const InstallJob& job, platform::NotificationTarget& target,
             const std::atomic<bool>& stop)
      : job_(job), target_(target), stop_(stop) {}

  // True when the script ran to its end; false when the window closed in between.
  bool RunScript();
  // Puts the archive in hand back as it was before this run opened it (after a failure or a
  // stop). A record that cannot be applied now stays for recovery.
  void RollBack();
  // Whether a "[file]" line of this run wrote the launcher's own program file.
  bool ReplacedLauncher() const { return replacedLauncher_; }

 private:
  void Progress(std::intptr_t wParam, std::intptr_t value) {
    target_.Send({WM_INSTALL_PROGRESS, wParam, value, {}});
  }

  void TakeInstallation();
  void VerifyPatch(const std::string& patchFile);
  std::vector<std::uint8_t> ReadPatchFile(const std::string& name, const std::string& unreadable);
  void RunLine(const ScriptLine& line);
  void CopyToDisk(const ScriptLine& line);
  void OpenTarget(const ScriptLine& line);
  void FinishTarget(bool compact);
  void AddToTarget(const ScriptLine& line);

  const InstallJob& job_;
  platform::NotificationTarget& target_;
  const std::atomic<bool>& stop_;
  platform::FileLock ownLock_;
  std::filesystem::path recordFolder_;
  std::optional<TargetFolderRecord> targetFolders_;
  platform::MpqArchive patchArchive_;
  ArchiveUpdate targetUpdate_;
  bool replacedLauncher_ = false;
};

bool InstallRun::RunScript() {
  Progress(0, 0);
  const std::string patchFile = PatchFileOf(job_.nextVersion);
  const std::filesystem::path patchPath = platform::NativePath(patchFile);
  std::error_code unreachable;  // a folder we may not look into hides the patch as well
  if (!std::filesystem::is_regular_file(patchPath, unreachable)) {
    throw InstallFailure(kInstallPatchMissing,
                         "File not found: " + platform::DisplayTextFromSystem(patchFile));
  }
  TakeInstallation();
  if (job_.updateKeys) VerifyPatch(patchFile);
  // The patch is only read from, so it is never opened for writing: a read-only copy installs
  // as well as any.
  patchArchive_ = platform::MpqArchive::OpenForReading(patchPath);
  if (!patchArchive_.IsOpen())
    throw InstallFailure(kInstallPatchNotOpened, platform::DisplayTextFromSystem(patchFile));

  std::vector<ScriptLine> lines;
  {
    platform::MpqFile script = patchArchive_.OpenFile(InstallScript);
    if (!script.IsOpen()) throw InstallFailure(kInstallCannotOpen, "install_info");
    std::vector<std::uint8_t> bytes;
    if (!script.ReadAll(bytes)) throw InstallFailure(kInstallCannotRead, "install_info");
    lines = ParseInstallScript(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  platform::LogInfo(
      "install " +
      platform::DisplayPath(std::filesystem::absolute(platform::NativePath(patchFile))) + " (" +
      job_.nextVersion + "): script of " + std::to_string(lines.size()) + " lines");
  Progress(1, static_cast<std::intptr_t>(lines.size()) - 1);
  for (const ScriptLine& line : lines) {
    // Closing the launcher lets the line in hand finish and then ends the run unreported.
    if (line.number > 0 && stop_) return false;
    Progress(0, static_cast<std::intptr_t>(line.number));
    const std::string logged =
        "line " + std::to_string(line.number) + " (" + ActionOf(line.kind) + ") " + line.text;
    try {
      RunLine(line);
    } catch (...) {
      platform::LogError(logged + ": failed");
      throw;
    }
    platform::LogInfo(logged + ": done");
  }
  // An archive the script left open is finished all the same; only "close" compacts.
  FinishTarget(/*compact=*/false);
  patchArchive_.Close();
  return true;
}

// One install at a time per installation, and none onto what an install cut short left.
void InstallRun::TakeInstallation() {
  const platform::FileLock* lock = job_.installationLock.get();
  if (lock == nullptr || !lock->Held()) {
    ownLock_ = LockInstallation(job_.clientPath);
    platform::LogInfo("install lock " + platform::DisplayPath(ownLock_.Path()) + ": " +
                      (ownLock_.Held() ? "taken" : "refused: " + ownLock_.Error()));
    if (ownLock_.GetState() == platform::FileLock::State::Busy) {
      throw InstallFailure(kInstallCannotWrite, platform::DisplayPath(ownLock_.Path()) +
                                                    ": Another launcher is installing onto "
                                                    "this client");
    }
    if (!ownLock_.Held()) {
      throw InstallFailure(
          kInstallCannotWrite,
          "Cannot lock '" + platform::DisplayPath(ownLock_.Path()) + "': " + ownLock_.Error());
    }
    lock = &ownLock_;
  }
  recordFolder_ = InstallRecordFolder(job_.clientPath);
  const RecoveryResult recovery = RecoverInstallation(job_.clientPath, lock);
  LogRecovery(recovery);
  if (recovery.outcome == RecoveryResult::Outcome::Failed) {
    throw InstallFailure(kInstallCannotWrite, recovery.error);
  }
  targetFolders_.emplace(recordFolder_);
}

void InstallRun::VerifyPatch(const std::string& patchFile) {
  try {
    VerifyPatchBeforeInstall(patchFile, job_.updateKeys, job_.source);
  } catch (const platform::SignatureError& error) {
    // The detail says what was wrong; it names the patch.
    throw InstallFailure(kInstallSignatureRejected, platform::DisplayTextFromSystem(error.what()));
  }
}

void InstallRun::RunLine(const ScriptLine& line) {
  switch (line.kind) {
    case ScriptLine::Kind::File:
      CopyToDisk(line);
      break;
    case ScriptLine::Kind::UpdateOpen:
      OpenTarget(line);
      break;
    case ScriptLine::Kind::UpdateClose:
      FinishTarget(/*compact=*/true);
      break;
    case ScriptLine::Kind::UpdateAdd:
      AddToTarget(line);
      break;
    case ScriptLine::Kind::Reg:
      WriteScriptRegistryValue(line.key, line.valueName, line.type, line.data);
      break;
    default:
      break;  // empty lines, headers and skipped lines change nothing
  }
}

std::vector<std::uint8_t> InstallRun::ReadPatchFile(const std::string& name,
                                                    const std::string& unreadable) {
  platform::MpqFile file = patchArchive_.OpenFile(name);
  if (!file.IsOpen())
    throw InstallFailure(kInstallCannotOpen, platform::DisplayTextFromSystem(name));
  std::vector<std::uint8_t> bytes;
  try {
    if (!file.ReadAll(bytes))
      throw InstallFailure(kInstallCannotRead, platform::DisplayTextFromSystem(unreadable));
  } catch (const std::bad_alloc&) {
    throw InstallFailure(kInstallOutOfMemory, platform::DisplayTextFromSystem(name) +
                                                  ": Not enough memory to hold the file");
  }
  return bytes;
}

void InstallRun::CopyToDisk(const ScriptLine& line) {
  const std::string target = SubstituteClient(line.value, job_.clientPath);
  std::vector<std::uint8_t> bytes = ReadPatchFile(line.name, target);
  // A kill while the target is written leaves its temporary file behind; recovery finds it
  // through this note.
  try {
    targetFolders_->Note(ResolveTargetPath(target).parent_path());
  } catch (const std::exception& error) {
    throw InstallFailure(kInstallCannotWrite,
                         platform::DisplayTextFromSystem(target) + ": " + error.what());
  }
  WriteTargetFile(target, bytes);
  if (platform::IsOwnProgram(ResolveTargetPath(target))) replacedLauncher_ = true;
}

void InstallRun::OpenTarget(const ScriptLine& line) {
  const std::string path = SubstituteClient(line.value, job_.clientPath);
  // The archive in hand is finished first, uncompacted, so that opening the same archive again
  // sees all that was added to it.
  FinishTarget(/*compact=*/false);
  targetUpdate_.Open(recordFolder_, platform::NativePath(path),
                     platform::DisplayTextFromSystem(path));
}

void InstallRun::FinishTarget(bool compact) { targetUpdate_.Finish(compact, kCompactionShare); }

void InstallRun::AddToTarget(const ScriptLine& line) {
  std::vector<std::uint8_t> bytes = ReadPatchFile(line.name, line.name);
  if (!targetUpdate_.IsOpen()) return;
  targetUpdate_.Add(SubstituteClient(line.value, job_.clientPath), bytes);
}

void InstallRun::RollBack() { targetUpdate_.RollBack(); }

platform::Notification Failure(int code, std::string detail) {
  return platform::Notification{WM_INSTALL_ERROR, 0, code, std::move(detail)};
}

}  // namespace

void TInstallThread::Run(const InstallJob& job, platform::NotificationTarget& target,
                         const std::atomic<bool>& stop) {
  std::optional<platform::Notification> report;
  {
    // A prefix's registry is written through Wine, which takes seconds a start: the values of
    // the whole run go in at once. What earlier lines wrote is stored also when the run stops.
    platform::RegistryWriteBatch registryBatch;
    InstallRun run(job, target, stop);
    bool done = false;
    try {
      done = run.RunScript();
      if (done) {
        registryBatch.Commit();
        report = platform::Notification{
            WM_INSTALL_DONE, run.ReplacedLauncher() ? kInstallReplacedLauncher : 0, 0, {}};
      }
    } catch (const InstallFailure& error) {
      report = Failure(error.Code(), error.Detail());
    } catch (const std::bad_alloc&) {
      report = Failure(kInstallOutOfMemory, "Not enough memory");
    } catch (const std::exception& error) {
      report = Failure(kInstallCannotWrite, error.what());
    } catch (...) {
      report = Failure(kInstallCannotWrite, "Unknown error");
    }
    if (!done) run.RollBack();
  }
  // Sent after the run has put back what it must and let go of every archive, file and lock,
  // so that the player can act on the message at once. If even this cannot be delivered there
  // is no one left to tell.
  if (!report) {
    platform::LogInfo("install stopped: the launcher is closing");
    return;
  }
  platform::Log(
      report->number == WM_INSTALL_DONE ? platform::LogLevel::Info : platform::LogLevel::Error,
      report->number == WM_INSTALL_DONE
          ? "install " + job.nextVersion + " done"
          : "install error " + std::to_string(report->lParam) + ": " + report->text);
  try {
    target.Send(*report);
  } catch (...) {
  }
  if (report->number == WM_INSTALL_ERROR && report->lParam == kInstallPatchNotOpened) {
    // Kept, the same file would fail at every press; gone, the next press downloads it anew.
    const std::string patchFile = PatchFileOf(job.nextVersion);
    std::error_code ignored;
    std::filesystem::remove(platform::NativePath(patchFile), ignored);
    std::filesystem::remove(platform::NativePath(patchFile + ".minisig"), ignored);
  }
}

}  // namespace update
