#pragma once
// One game archive changed in place, crash-safe: opened for update with an undo record on disk
// before its first change, files added, then flushed and the record dropped. Until that flush
// the archive can always be put back as it was, by RollBack() or, after a kill or power cut,
// by the next start's recovery (installation_recovery.h). The install worker's "[update]"
// sections and the repair's mending of an archive both go through it.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/mpq/mpq_archive.h"
#include "update/install/install_journal.h"

namespace update {

class ArchiveUpdate {
 public:
  ArchiveUpdate() = default;
  // An archive still open is abandoned, its record left for recovery.
  ~ArchiveUpdate() = default;
  ArchiveUpdate(const ArchiveUpdate&) = delete;
  ArchiveUpdate& operator=(const ArchiveUpdate&) = delete;

  bool IsOpen() const { return archive_.IsOpen(); }
  const std::filesystem::path& Path() const { return archive_.Path(); }

  // Opens the archive at `path` (launcher form, or native) for update and writes its undo
  // record into recordFolder. `shownPath` names it in messages. Throws InstallFailure: code 3
  // when it does not open, 5 when the record cannot be written (the archive is then left
  // untouched and closed).
  void Open(const std::filesystem::path& recordFolder, const std::filesystem::path& path,
            const std::string& shownPath);

  // Stores bytes under `name` (uncompressed), replacing a file of that name. Throws
  // InstallFailure (code 5) naming the archive, the file and the library's reason.
  void Add(std::string_view name, std::span<const std::uint8_t> bytes);

  // Flushes the archive, drops the undo record, compacts it when asked and worth it
  // (more than `compactionShare`-th of it reclaimable), and closes it. Nothing when no archive
  // is open. Throws InstallFailure (code 5).
  void Finish(bool compact, std::uint64_t compactionShare);

  // Puts the archive back as it was at Open(), without writing anything more through the
  // library. A record that cannot be applied now stays for recovery (logged).
  void RollBack();

 private:
  [[noreturn]] void Failure(const std::string& what);

  platform::MpqArchive archive_;
  ArchiveJournal journal_;
};

}  // namespace update
