#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/atomic_file.h"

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

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target) : target_(std::move(target)) {
  const std::string prefix = ".tmp-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0;; ++attempt) {
    temporary_ = target_;
    temporary_ += prefix + std::to_string(temporaryCounter++);
    int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

void AtomicFileWriter::Commit() {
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
  if (error == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary_.c_str());
    finished_ = true;
    throw Failure("Cannot replace", target_, error);
  }
  finished_ = true;
  SyncFolderOf(target_);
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

}  // namespace platform
