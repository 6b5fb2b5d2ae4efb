#include "update/install_thread.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/mpq_archive.h"
#include "platform/paths.h"
#include "update/install_script.h"
#include "update/install_steps.h"
#include "update/site_address.h"
#include "update/worker_notifications.h"

namespace {

// Where one run stands. Everything it holds is released with it, however the run ends; an
// archive still open here is closed without compacting, as only "close" compacts.
class InstallRun {
 public:
  InstallRun(const InstallJob& job, platform::NotificationTarget& target,
             const std::atomic<bool>& stop)
      : job_(job), target_(target), stop_(stop) {}

  void Carry();

 private:
  void Progress(std::intptr_t wParam, std::intptr_t value) {
    target_.Send({WM_INSTALL_PROGRESS, wParam, value, {}});
  }

  void VerifyPatch(const std::string& patchFile, const std::filesystem::path& patchPath);
  std::vector<std::uint8_t> ReadPatchFile(const std::string& name, const std::string& unreadable);
  void CarryLine(const ScriptLine& line);
  void CopyToDisk(const ScriptLine& line);
  void OpenTarget(const ScriptLine& line);
  void FinishTarget(bool compact);
  void AddToTarget(const ScriptLine& line);

  const InstallJob& job_;
  platform::NotificationTarget& target_;
  const std::atomic<bool>& stop_;
  platform::MpqArchive patchArchive_;
  platform::MpqArchive targetArchive_;
};

void InstallRun::Carry() {
  Progress(0, 0);
  const std::string patchFile = PatchFileOf(job_.nextVersion);
  const std::filesystem::path patchPath = platform::NativePath(patchFile);
  std::error_code unreachable;  // a folder we may not look into hides the patch as well
  if (!std::filesystem::is_regular_file(patchPath, unreachable)) {
    throw InstallFailure(kInstallPatchMissing, "File not found: " + patchFile);
  }
  if (job_.updateKey) VerifyPatch(patchFile, patchPath);
  // The patch is only read from, so it is never opened for writing: a read-only copy installs
  // as well as any.
  patchArchive_ = platform::MpqArchive::OpenForReading(patchPath);
  if (!patchArchive_.IsOpen()) throw InstallFailure(kInstallPatchNotOpened, patchFile);

  std::vector<ScriptLine> lines;
  {
    platform::MpqFile script = patchArchive_.OpenFile(InstallScript);
    if (!script.IsOpen()) throw InstallFailure(kInstallCannotOpen, "install_info");
    std::vector<std::uint8_t> bytes;
    if (!script.ReadAll(bytes)) throw InstallFailure(kInstallCannotRead, "install_info");
    lines = ParseInstallScript(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  Progress(1, static_cast<std::intptr_t>(lines.size()) - 1);
  for (const ScriptLine& line : lines) {
    // Closing the launcher lets the line in hand finish and then ends the run unreported.
    if (line.number > 0 && stop_) return;
    Progress(0, static_cast<std::intptr_t>(line.number));
    CarryLine(line);
  }
  // An archive the script left open gets its tables written all the same; only "close"
  // compacts.
  FinishTarget(/*compact=*/false);
  patchArchive_.Close();
  target_.Send({WM_INSTALL_DONE, 0, 0, {}});
}

void InstallRun::VerifyPatch(const std::string& patchFile, const std::filesystem::path&) {
  try {
    VerifyPatchBeforeInstall(patchFile, *job_.updateKey, job_.source);
  } catch (const platform::SignatureError& error) {
    // The detail says what was wrong; it names the patch.
    throw InstallFailure(kInstallSignatureRejected, error.what());
  }
}

void InstallRun::CarryLine(const ScriptLine& line) {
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
  if (!file.IsOpen()) throw InstallFailure(kInstallCannotOpen, name);
  std::vector<std::uint8_t> bytes;
  try {
    if (!file.ReadAll(bytes)) throw InstallFailure(kInstallCannotRead, unreadable);
  } catch (const std::bad_alloc&) {
    throw InstallFailure(kInstallCannotWrite, name + ": Not enough memory to hold the file");
  }
  return bytes;
}

void InstallRun::CopyToDisk(const ScriptLine& line) {
  const std::string target = SubstituteClient(line.value, job_.clientPath);
  std::vector<std::uint8_t> bytes = ReadPatchFile(line.name, target);
  WriteTargetFile(target, bytes);
}

void InstallRun::OpenTarget(const ScriptLine& line) {
  const std::string path = SubstituteClient(line.value, job_.clientPath);
  // The archive in hand is closed first, uncompacted, so that opening the same archive again
  // sees all that was added to it.
  FinishTarget(/*compact=*/false);
  platform::MpqArchive archive = platform::MpqArchive::OpenForUpdate(platform::NativePath(path));
  if (!archive.IsOpen()) throw InstallFailure(kInstallCannotOpen, path);
  targetArchive_ = std::move(archive);
}

void InstallRun::FinishTarget(bool compact) {
  if (!targetArchive_.IsOpen()) return;
  // An archive without a listfile cannot be compacted: the library declines before it touches
  // anything, every file stays as it is and only the space of replaced files is not given back.
  // That is no reason to call a complete install a failure.
  if (compact && targetArchive_.Compact() == platform::MpqArchive::Compaction::Failed) {
    throw InstallFailure(kInstallCannotWrite,
                         targetArchive_.Path().string() + ": " + targetArchive_.Error());
  }
  if (!targetArchive_.Close()) {
    throw InstallFailure(kInstallCannotWrite,
                         targetArchive_.Path().string() + ": " + targetArchive_.Error());
  }
}

void InstallRun::AddToTarget(const ScriptLine& line) {
  std::vector<std::uint8_t> bytes = ReadPatchFile(line.name, line.name);
  if (!targetArchive_.IsOpen()) return;
  const std::string innerName = SubstituteClient(line.value, job_.clientPath);
  // Stored as the patch holds them, uncompressed: the game reads either, and compressing
  // again would only slow every install down.
  if (!targetArchive_.AddFile(innerName, bytes, /*compress=*/false)) {
    throw InstallFailure(kInstallCannotWrite, targetArchive_.Path().string() + ": " + innerName +
                                                  ": " + targetArchive_.Error());
  }
}

}  // namespace

void TInstallThread::Run(const InstallJob& job, platform::NotificationTarget& target,
                         const std::atomic<bool>& stop) {
  std::optional<platform::Notification> failure;
  try {
    InstallRun run(job, target, stop);
    run.Carry();
  } catch (const InstallFailure& error) {
    failure = platform::Notification{WM_INSTALL_ERROR, 0, error.Code(), error.Detail()};
  } catch (const std::bad_alloc&) {
    failure = platform::Notification{WM_INSTALL_ERROR, 0, kInstallCannotWrite, "Not enough memory"};
  } catch (const std::exception& error) {
    failure = platform::Notification{WM_INSTALL_ERROR, 0, kInstallCannotWrite, error.what()};
  } catch (...) {
    failure = platform::Notification{WM_INSTALL_ERROR, 0, kInstallCannotWrite, "Unknown error"};
  }
  // Sent after the run has let go of every archive and file, so that the player can act on
  // the message at once. If even this cannot be delivered there is no one left to tell.
  if (failure) {
    try {
      target.Send(*failure);
    } catch (...) {
    }
  }
}
