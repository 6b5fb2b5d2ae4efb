#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/files/atomic_file.h"

namespace platform {
namespace {

std::atomic<unsigned> temporaryCounter{0};

// Messages name the whole path: a player reading "patches/x.mpq" cannot tell where that is.
std::string FullName(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path.string() : absolute.string();
}

FileError Failure(const char* action, const std::filesystem::path& path, int error) {
  return FileError(std::string(action) + " '" + FullName(path) +
                   "': " + std::generic_category().message(error));
}

FILE* File(void* handle) { return static_cast<FILE*>(handle); }

// The rename is only durable once the folder's entry is on disk too. The new content is
// already in place when this fails, so a failure here is not worth reporting.
void SyncFolderOf(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Renames over target; the content must be on disk already. Returns the error, or 0.
int RenameDurably(const std::filesystem::path& from, const std::filesystem::path& target) {
  if (::rename(from.c_str(), target.c_str()) != 0) return errno;
  SyncFolderOf(target);
  return 0;
}

// Each this many bytes go to the disk's write-back as soon as they have arrived ...
constexpr std::int64_t kWriteBackStep = 8 * 1024 * 1024;
// ... and the write-back of bytes this far behind the newest is waited for, so that the
// system never holds more than this much of the file unwritten.
constexpr std::int64_t kUnwrittenAtMost = 32 * 1024 * 1024;

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target) : target_(std::move(target)) {
  const std::string prefix = ".tmp-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0;; ++attempt) {
    temporary_ = target_;
    temporary_ += prefix + std::to_string(temporaryCounter++);
    int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      handle_ = ::fdopen(fd, "wb");
      if (handle_ == nullptr) {
        int error = errno;
        ::close(fd);
        ::unlink(temporary_.c_str());
        throw Failure("Cannot write", target_, error);
      }
      return;
    }
    // A name left over by an earlier process with our pid is skipped, not reused.
    if (errno != EEXIST || attempt >= 100) {
      finished_ = true;  // nothing of ours exists to be removed
      throw Failure("Cannot write", target_, errno);
    }
  }
}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

void AtomicFileWriter::Write(const void* data, std::size_t size) {
  if (handle_ == nullptr)
    throw FileError("Cannot write '" + FullName(target_) + "': already closed");
  if (size == 0) return;
  if (std::fwrite(data, 1, size, File(handle_)) != size)
    throw Failure("Cannot write", target_, errno);
}

// A running program's file is replaced like any other here: the program keeps its open image.
void AtomicFileWriter::Commit(InUseTarget) {
  if (handle_ == nullptr)
    throw FileError("Cannot write '" + FullName(target_) + "': already closed");
  FILE* file = File(handle_);
  handle_ = nullptr;
  int error = 0;
  if (std::fflush(file) != 0) error = errno;
  // A replaced file keeps its permissions: a game binary must stay executable.
  struct stat existing;
  if (error == 0 && ::stat(target_.c_str(), &existing) == 0) {
    ::fchmod(::fileno(file), existing.st_mode & 07777);
  }
  if (error == 0 && ::fsync(::fileno(file)) != 0) error = errno;
  if (std::fclose(file) != 0 && error == 0) error = errno;
  if (error == 0) error = RenameDurably(temporary_, target_);
  if (error != 0) {
    ::unlink(temporary_.c_str());
    finished_ = true;
    throw Failure("Cannot replace", target_, error);
  }
  finished_ = true;
}

void AtomicFileWriter::Discard() {
  if (handle_ != nullptr) {
    std::fclose(File(handle_));
    handle_ = nullptr;
  }
  if (!finished_) {
    ::unlink(temporary_.c_str());
    finished_ = true;
  }
}

PartialFile::PartialFile(std::filesystem::path path, std::int64_t keep) : path_(std::move(path)) {
  // Whatever stands at the name is never followed: a link planted there would have the bytes
  // written (and later renamed) wherever it points. A part worth continuing is opened only when
  // it is a plain file of one name (a hard link would let it write into another's file); anything
  // else in its place is removed (the link, not what it names) and the file made anew,
  // exclusively. O_NONBLOCK keeps a FIFO in its place from stalling the open.
  int fd = -1;
  if (keep > 0) {
    fd = ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (fd >= 0 &&
        (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1)) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    keep = 0;
    for (int attempt = 0; fd < 0; ++attempt) {
      fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0) break;
      if (errno != EEXIST || attempt >= 3 || ::unlink(path_.c_str()) != 0) {
        throw Failure("Cannot write", path_, errno);
      }
    }
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  handle_ = fd;
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    Close();
    throw Failure("Cannot write", path_, error);
  }
  size_ = std::clamp<std::int64_t>(keep, 0, status.st_size);
  if ((size_ < status.st_size && ::ftruncate(fd, size_) != 0) || ::lseek(fd, size_, SEEK_SET) < 0) {
    const int error = errno;
    Close();
    throw Failure("Cannot write", path_, error);
  }
  // What was there before is old news to the write-back; the final flush takes care of it.
  handedOver_ = settled_ = size_;
}

PartialFile::~PartialFile() { Close(); }

void PartialFile::Close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

void PartialFile::Write(const void* data, std::size_t size) {
  if (handle_ < 0) throw FileError("Cannot write '" + FullName(path_) + "': already closed");
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(static_cast<int>(handle_), bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw Failure("Cannot write", path_, errno);
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
    size_ += written;
  }
  if (size_ - handedOver_ >= kWriteBackStep) StartWriteBack();
}

void PartialFile::StartWriteBack() {
#ifdef __linux__
  const int fd = static_cast<int>(handle_);
  // Failures here cost speed, not data: the flush before the rename still has the last word.
  ::sync_file_range(fd, handedOver_, size_ - handedOver_, SYNC_FILE_RANGE_WRITE);
  handedOver_ = size_;
  if (size_ - settled_ > kUnwrittenAtMost) {
    const std::int64_t until = size_ - kUnwrittenAtMost;
    ::sync_file_range(
        fd, settled_, until - settled_,
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    settled_ = until;
  }
#else
  handedOver_ = size_;
#endif
}

void PartialFile::Restart() {
  if (handle_ < 0) throw FileError("Cannot write '" + FullName(path_) + "': already closed");
  const int fd = static_cast<int>(handle_);
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) < 0) {
    throw Failure("Cannot write", path_, errno);
  }
  size_ = handedOver_ = settled_ = 0;
}

void PartialFile::Sync() {
  if (handle_ < 0) throw FileError("Cannot write '" + FullName(path_) + "': already closed");
  if (::fdatasync(static_cast<int>(handle_)) != 0) throw Failure("Cannot write", path_, errno);
}

void PartialFile::MoveTo(const std::filesystem::path& target) {
  Sync();
  Close();
  if (const int error = RenameDurably(path_, target); error != 0) {
    throw Failure("Cannot replace", target, error);
  }
}

}  // namespace platform
