#pragma once
// A file read once from its first byte to its last, in large blocks: the system is told so
// (read-ahead on, pages not kept around on its account where it can), which is what lets a
// whole client be hashed at the disk's speed.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/files/atomic_file.h"

namespace platform {

class SequentialFile {
 public:
  // Throws FileError when the file cannot be opened.
  explicit SequentialFile(const std::filesystem::path& path);
  ~SequentialFile();
  SequentialFile(const SequentialFile&) = delete;
  SequentialFile& operator=(const SequentialFile&) = delete;

  // Fills `buffer` as far as the file goes; fewer bytes only at its end, 0 after it. Throws
  // FileError.
  std::size_t Read(void* buffer, std::size_t size);

 private:
  std::filesystem::path path_;
  std::intptr_t handle_ = -1;  // a file descriptor on POSIX, a HANDLE on Windows
};

}  // namespace platform
