// What a lock is apart from the system call that takes it (file_lock_posix.cpp,
// file_lock_win32.cpp): its lifetime and moves.
#include "platform/files/file_lock.h"

#include <utility>

namespace platform {

FileLock::~FileLock() { Release(); }

FileLock::FileLock(FileLock&& other) noexcept
    : path_(std::move(other.path_)),
      state_(std::exchange(other.state_, State::NotHeld)),
      error_(std::move(other.error_)),
      handle_(std::exchange(other.handle_, -1)) {}

FileLock FileLock::Refused(const std::filesystem::path& file, std::string reason) {
  FileLock lock;
  lock.path_ = file;
  lock.state_ = State::Failed;
  lock.error_ = std::move(reason);
  return lock;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    state_ = std::exchange(other.state_, State::NotHeld);
    error_ = std::move(other.error_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

}  // namespace platform
