#pragma once
// Every file the launcher replaces goes through here: written to a temporary file beside the
// target, flushed to disk and renamed over it. A failure leaves the old file as it was and no
// temporary file behind.
#include <cstddef>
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
// text for the screen (platform/display_text.h).
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Streams a new content for `target`. Nothing is visible at `target` until Commit();
// destroying an uncommitted writer removes its temporary file.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::filesystem::path target);  // throws FileError
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  void Write(const void* data, std::size_t size);  // throws FileError (disk full, ...)
  void Commit();                                   // flush, close, rename; throws FileError
  void Discard();                                  // close and remove the temporary file

  const std::filesystem::path& Target() const { return target_; }
  const std::filesystem::path& TemporaryPath() const { return temporary_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  void* handle_ = nullptr;  // FILE* on POSIX, HANDLE on Windows
  bool finished_ = false;   // committed or discarded: no temporary file of ours is left
};

// Replaces `target` with `content` in one step. Throws FileError.
void ReplaceFile(const std::filesystem::path& target, std::span<const std::byte> content);
void ReplaceFile(const std::filesystem::path& target, std::string_view content);

}  // namespace platform
