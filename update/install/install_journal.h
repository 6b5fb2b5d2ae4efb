#pragma once
// The install's records on disk, which let an install that was cut short (killed, a power
// cut, a full disk) be undone: an undo record for the game archive the install is changing,
// and the folders in which it writes files through temporary files. They live in the
// installation's record folder and are only ever read by recovery (installation_recovery.h).
//
// An undo record holds the archive's path, its length and the original bytes of every region
// the archive library may overwrite (MpqArchive::RegionsUpdatesMayOverwrite: the header and
// the tail behind the last file's data, where the old tables lie). Everything else below the
// old length is never written by an update, so cutting the file back to that length and
// putting those bytes back gives the archive exactly as it was. The record reaches the disk
// (written to a temporary file, flushed, renamed into place) before the archive's first
// change, and goes once the archive is flushed at "close": until then the archive can always
// be put back; afterwards it holds the whole patch. Its size follows the archive's tables and
// tail, not the archive's size.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/mpq/mpq_archive.h"

namespace update {

// The undo record of the archive an install has open.
class ArchiveJournal {
 public:
  // None.
  ArchiveJournal() = default;
  // A record left on disk stays there for recovery.
  ~ArchiveJournal() = default;
  ArchiveJournal(ArchiveJournal&& other) noexcept;
  ArchiveJournal& operator=(ArchiveJournal&& other) noexcept;
  ArchiveJournal(const ArchiveJournal&) = delete;
  ArchiveJournal& operator=(const ArchiveJournal&) = delete;

  // Records, on disk in `folder`, what it takes to put the archive at `archive` back as it is
  // now: its length and the bytes of the regions an update may overwrite (from
  // MpqArchive::RegionsUpdatesMayOverwrite, taken right after opening, before any change).
  // Throws platform::FileError.
  static ArchiveJournal Begin(const std::filesystem::path& folder,
                              const std::filesystem::path& archive, std::uint64_t length,
                              const std::vector<platform::FileRegion>& regions);

  bool Active() const { return !file_.empty(); }

  // The archive has been flushed: its changes stand. The record goes, or, when a compaction
  // is to follow, becomes a note that only the compaction's leftovers are to be removed, until
  // EndCompaction(). Throws platform::FileError (the undo record is then still there).
  void Commit(bool compactionFollows);
  void EndCompaction();

  // Puts the archive (closed by now) back as it was from the record on disk, then removes the
  // record. Throws platform::FileError; the record then stays for recovery to try again.
  void RollBack();

 private:
  std::filesystem::path file_;
  std::filesystem::path archive_;
};

// One record file as recovery finds it.
struct InstallRecord {
  enum class Kind { Undo, Compaction };
  Kind kind = Kind::Undo;
  std::filesystem::path archive;
  std::uint64_t length = 0;  // the archive's length to restore (Undo)
  struct Saved {
    platform::FileRegion region;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Saved> saved;  // Undo
};

// Reads a record file; nullopt when it is not one that was written whole (which cannot come
// from an interrupted write: records are renamed into place only when complete).
std::optional<InstallRecord> ReadInstallRecord(const std::filesystem::path& file);

// Carries out what a record says: an undo record puts its archive back as it was; both kinds
// remove the leftovers of a compaction of the archive (only where the archive is: a folder
// beside no archive is no compaction's). Then the record file is removed.
// Throws platform::FileError when that cannot be done; the record then stays.
void ApplyInstallRecord(const std::filesystem::path& file, const InstallRecord& record);

// The folders in which an install writes "[file]" targets, each through a temporary file
// beside its target. Noted (on disk, before the first write there) so that recovery can
// remove what a killed install left in them.
class TargetFolderRecord {
 public:
  explicit TargetFolderRecord(std::filesystem::path recordFolder);
  // Removes the record: the install ended and cleaned up after itself.
  ~TargetFolderRecord();
  TargetFolderRecord(const TargetFolderRecord&) = delete;
  TargetFolderRecord& operator=(const TargetFolderRecord&) = delete;

  // Notes the folder of a target about to be written. Throws platform::FileError.
  void Note(const std::filesystem::path& folder);

 private:
  std::filesystem::path file_;
  std::vector<std::filesystem::path> noted_;
};

// What a target folder record says: the process that wrote the targets and their folders.
struct TargetFolderList {
  std::string writer;  // its process id, as text; empty: none is named
  std::vector<std::filesystem::path> folders;
};
TargetFolderList ReadTargetFolderRecord(const std::filesystem::path& recordFile);

// Removes the temporary files that the killed writer left in the folders its record names,
// and the record. Throws platform::FileError.
void RemoveTargetLeftovers(const std::filesystem::path& recordFile, const TargetFolderList& list);

// Names of the record files in a record folder.
inline constexpr char kUndoRecordExtension[] = ".undo";
inline constexpr char kTargetFolderRecordName[] = "targets.record";

}  // namespace update
