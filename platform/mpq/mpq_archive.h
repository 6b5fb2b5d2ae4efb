#pragma once
// MPQ archives, the container of every patch and of the game's own data. One small class over
// the archive library with the operations the install worker and the operator tools need.
// Handles are released by the destructors, also when an operation fails; a failed operation
// returns false (or a closed object) and leaves the system's reason in Error().
//
// Names inside an archive are written with backslashes ("art\logo.png") and are passed through
// unchanged. Paths on disk are native paths: the caller maps the launcher's backslash form.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mpq/mpq_read_guard.h"

namespace platform {

// A stretch of bytes of a file on disk.
struct FileRegion {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  friend bool operator==(const FileRegion&, const FileRegion&) = default;
};

// One file inside an archive, opened for reading.
class MpqFile {
 public:
  MpqFile() = default;
  ~MpqFile();
  MpqFile(MpqFile&& other) noexcept;
  MpqFile& operator=(MpqFile&& other) noexcept;
  MpqFile(const MpqFile&) = delete;
  MpqFile& operator=(const MpqFile&) = delete;

  bool IsOpen() const { return handle_ != nullptr; }
  // Why the open or the last read failed.
  const std::string& Error() const { return error_; }

  // The file's size in bytes as the archive records it (0 when not open).
  std::uint64_t Size() const;

  // Reads the whole file into `bytes` (resized to Size()). False when the archive cannot give
  // all of it (a damaged sector, a wrong key, more stored bytes claimed than the archive
  // holds, a sector table that does not fit the stored bytes, a compression the archive's
  // format does not have). May throw std::bad_alloc for a huge
  // file.
  bool ReadAll(std::vector<std::uint8_t>& bytes);

 private:
  friend class MpqArchive;
  void Release();

  void* handle_ = nullptr;
  // The archive as it was when the file was opened, for the look at the file's stored data
  // before it is read.
  MpqArchiveLayout archive_;
  std::string error_;
};

class MpqArchive {
 public:
  // A closed archive.
  MpqArchive() = default;
  // Closes the archive without compacting it; a failure here goes unnoticed, so callers that
  // need to know call Close() first.
  ~MpqArchive();
  MpqArchive(MpqArchive&& other) noexcept;
  MpqArchive& operator=(MpqArchive&& other) noexcept;
  MpqArchive(const MpqArchive&) = delete;
  MpqArchive& operator=(const MpqArchive&) = delete;

  // Opens an existing archive for writing. Its file table grows, as files are added, up to
  // maxFileCount entries. A missing file is not created. Check IsOpen() and Error().
  static MpqArchive OpenForUpdate(const std::filesystem::path& path,
                                  std::uint32_t maxFileCount = 65535);
  // Opens an existing archive that is only read from; nothing is ever written to its file.
  static MpqArchive OpenForReading(const std::filesystem::path& path);
  // Creates a new, empty archive of format version 1 or 2, replacing an existing file, with a
  // file table of maxFileCount entries and a listfile when withListfile is set.
  static MpqArchive Create(const std::filesystem::path& path, int formatVersion,
                           std::uint32_t maxFileCount, bool withListfile = true);

  bool IsOpen() const { return handle_ != nullptr; }
  // The system's reason for the last failed operation, e.g. "No such file or directory".
  const std::string& Error() const { return error_; }
  const std::filesystem::path& Path() const { return path_; }

  // Opens the named file of this archive only (no patch chain). Check the result's IsOpen().
  MpqFile OpenFile(std::string_view name);
  bool HasFile(std::string_view name);

  // Stores bytes under name, replacing a file of that name. Uncompressed unless compress.
  bool AddFile(std::string_view name, std::span<const std::uint8_t> bytes, bool compress = false);
  bool RemoveFile(std::string_view name);

  // Everything that updating this archive through this object may overwrite of its file as it
  // is now, for an undo record taken before the first change: the header, and the tail from the
  // end of the last file's data on (the library puts new files, its own listfile and
  // attributes and the tables there). Every byte outside these regions, below FileLength(),
  // stays as it is until Compact(), as long as no file leaves the archive: RemoveFile(), or a
  // replacement that failed (it drops the old file) followed by anything but Abandon(), frees
  // that file's space for what comes next. Call it before the first change.
  std::vector<FileRegion> RegionsUpdatesMayOverwrite();
  // The length of the archive's file on disk.
  std::uint64_t FileLength() const;

  // Writes the archive's tables and waits until everything written is on disk. False (with
  // Error()) when that fails; the archive stays open either way.
  bool Flush();

  // Bytes of the file that hold no file of the archive (what replaced and removed files left
  // behind), as the tables written last describe it.
  std::uint64_t ReclaimableBytes();

  // Rewrites the archive without the gaps that replaced and removed files leave. It is
  // flushed first, then rewritten into a new file in CompactionFolder(Path()), which takes the
  // archive's place only once complete and on disk; the archive itself is never written, so an
  // interruption leaves it as it was (and the folder behind, for RemoveCompactionLeftovers).
  // The archive is open again afterwards, on the new file. An archive with nothing to reclaim
  // is left alone. The library can only compact when it knows the name of every file in the
  // archive, which an archive without a listfile does not tell it; it then declines.
  enum class Compaction { Done, NothingToReclaim, NamesUnknown, Failed };
  Compaction Compact();
  // Where Compact() builds the new file of the archive at `archive`: a folder beside it.
  static std::filesystem::path CompactionFolder(const std::filesystem::path& archive);
  // Removes what an interrupted Compact() of the archive at `archive` left. False (with the
  // reason in error) when something is left.
  static bool RemoveCompactionLeftovers(const std::filesystem::path& archive, std::string& error);

  // Writes the archive's tables and closes it. False when that fails; the archive is closed
  // either way.
  bool Close();
  // Closes the archive without writing anything more to it: the tables on disk stay those it
  // was opened with (or flushed last), whatever was added since. For an update that failed and
  // is about to be undone, whose tables in memory may no longer describe the old files.
  void Abandon();

  // The names the archive's listfile knows and that are in the archive, in listfile order.
  // Empty for an archive without a listfile.
  std::vector<std::string> ListFiles();

 private:
  bool Fail(std::string_view what);
  bool GrowFileTable();
  bool Reopen();

  void* handle_ = nullptr;
  std::filesystem::path path_;
  std::uint32_t maxFileCount_ = 0;
  std::string error_;
};

// The archive library's last error as text, with the operation's own words in front.
std::string MpqErrorText(unsigned errorCode);

}  // namespace platform
