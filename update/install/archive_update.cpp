#include "update/install/archive_update.h"

#include <exception>
#include <utility>

#include "platform/log/log.h"
#include "platform/text/display_text.h"
#include "update/install/install_steps.h"

namespace update {

void ArchiveUpdate::Open(const std::filesystem::path& recordFolder,
                         const std::filesystem::path& path, const std::string& shownPath) {
  platform::MpqArchive archive = platform::MpqArchive::OpenForUpdate(path);
  if (!archive.IsOpen()) throw InstallFailure(kInstallCannotOpen, shownPath);
  try {
    journal_ = ArchiveJournal::Begin(recordFolder, archive.Path(), archive.FileLength(),
                                     archive.RegionsUpdatesMayOverwrite());
  } catch (const std::exception& error) {
    archive.Abandon();  // nothing has been written to it
    throw InstallFailure(kInstallCannotWrite, shownPath + ": " + error.what());
  }
  archive_ = std::move(archive);
}

void ArchiveUpdate::Failure(const std::string& what) {
  throw InstallFailure(kInstallCannotWrite, platform::DisplayPath(archive_.Path()) + ": " + what);
}

void ArchiveUpdate::Add(std::string_view name, std::span<const std::uint8_t> bytes) {
  // Stored uncompressed: the game reads either, and compressing again would only slow every
  // install down.
  if (!archive_.AddFile(name, bytes, /*compress=*/false)) {
    Failure(platform::DisplayTextFromSystem(std::string(name)) + ": " + archive_.Error());
  }
}

void ArchiveUpdate::Finish(bool compact, std::uint64_t compactionShare) {
  if (!archive_.IsOpen()) return;
  if (!archive_.Flush()) Failure(archive_.Error());
  // From here on the archive holds every change, on disk: the undo record goes. An archive
  // whose compaction fails or is declined (no listfile: the library does not know every
  // name) keeps every file; only the space of replaced files is not given back, which is no
  // reason to call a complete update a failure.
  const bool compacting =
      compact && archive_.ReclaimableBytes() * compactionShare > archive_.FileLength();
  platform::LogInfo(platform::DisplayPath(archive_.Path()) + " flushed" +
                    (compacting ? ", compacting"
                     : compact  ? ", no compaction needed"
                                : ""));
  try {
    journal_.Commit(compacting);
    if (compacting) {
      archive_.Compact();
      journal_.EndCompaction();
    }
  } catch (const std::exception& error) {
    Failure(error.what());
  }
  if (!archive_.Close()) Failure(archive_.Error());
}

void ArchiveUpdate::RollBack() {
  // The library's tables in memory may no longer describe the old files (a failed replacement
  // drops the file it replaced), so nothing more is written through it.
  archive_.Abandon();
  try {
    journal_.RollBack();
  } catch (const std::exception& error) {
    platform::LogError(std::string("rollback left for the next start: ") + error.what());
    // The record stays; the next start or press puts the archive back.
  }
}

}  // namespace update
