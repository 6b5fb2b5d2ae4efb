#pragma once
// Every file the launcher replaces goes through here: written to a temporary file beside the
// target, flushed to disk and renamed over it. A failure leaves the old file as it was and no
// temporary file behind.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

// <windows.h> turns ReplaceFile into ReplaceFileA; our function keeps its own name.
#ifdef ReplaceFile
#undef ReplaceFile
#endif

namespace platform {

// A file operation that failed; the message names the file and the system's reason, as UTF-8
// text for the screen (platform/text/display_text.h).
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a commit does with a target that a running program holds.
enum class InUseTarget { kFail, kSetAside };

// Streams a new content for `target`. Nothing is visible at `target` until Commit();
// destroying an uncommitted writer removes its temporary file.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::filesystem::path target);  // throws FileError
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  void Write(const void* data, std::size_t size);  // throws FileError (disk full, ...)
  // Flush, close, rename; throws FileError. With kSetAside a target that a running program
  // holds (Windows refuses to replace the file of a loaded program or library, but lets it be
  // renamed) is renamed aside in its own folder to "<name>.veyrmoor-old-<n>" first, and put back
  // when the new file cannot take its place. POSIX replaces such a file as any other.
  void Commit(InUseTarget inUse = InUseTarget::kFail);
  void Discard();  // close and remove the temporary file

  const std::filesystem::path& Target() const { return target_; }
  const std::filesystem::path& TemporaryPath() const { return temporary_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  void* handle_ = nullptr;  // FILE* on POSIX, HANDLE on Windows
  bool finished_ = false;   // committed or discarded: no temporary file of ours is left
};

// A download's file on disk while it grows. Unlike AtomicFileWriter's temporary file it has a
// fixed name and outlives a failed transfer, so that the next attempt can go on from its end;
// MoveTo puts it in place as AtomicFileWriter's Commit does.
//
// Writing keeps the disk busy while the network is: on Linux each few MB are handed to the
// disk's write-back as they arrive, and older ones are waited for, so dirty pages stay few and
// the flush before the rename waits only for the tail. (Windows flushes at the end.)
class PartialFile {
 public:
  // Opens path for writing, creating it when missing, and keeps at most its first `keep`
  // bytes. Throws FileError (a missing folder, no right to write).
  PartialFile(std::filesystem::path path, std::int64_t keep);
  ~PartialFile();  // closes; the file stays
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  void Write(const void* data, std::size_t size);  // appends; throws FileError
  void Restart();                                  // cuts the file to 0 bytes; throws FileError
  void Sync();                                     // all written is on disk; throws FileError
  // Flushes, closes and renames the file over target, durably. Throws FileError; the file
  // then stays where it was.
  void MoveTo(const std::filesystem::path& target);
  // Closes and deletes the file; a file that cannot be deleted stays. Closed first: Windows
  // deletes no file that is open for writing.
  void Remove() noexcept;

  std::int64_t Size() const { return size_; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  void Close();
  void StartWriteBack();

  std::filesystem::path path_;
  std::intptr_t handle_ = -1;  // the descriptor on POSIX, the HANDLE on Windows
  std::int64_t size_ = 0;
  std::int64_t handedOver_ = 0;  // bytes given to the disk's write-back so far
  std::int64_t settled_ = 0;     // bytes whose write-back has been waited for
};

// Replaces `target` with `content` in one step. Throws FileError.
void ReplaceFile(const std::filesystem::path& target, std::span<const std::byte> content,
                 InUseTarget inUse = InUseTarget::kFail);
void ReplaceFile(const std::filesystem::path& target, std::string_view content);

}  // namespace platform
