#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/file_lock.h"

namespace platform {

// flock() rather than fcntl() locks: an fcntl lock belongs to the process and vanishes when
// any descriptor of the file is closed, so one part of the launcher could drop another's lock.
FileLock FileLock::TryAcquire(const std::filesystem::path& file) {
  FileLock lock;
  lock.path_ = file;
  lock.state_ = State::Failed;
  // A link in the lock's place is not followed: opening it would create or lock whatever file
  // it points at, anywhere the player may write.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    lock.error_ = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    return lock;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      lock.state_ = State::Busy;
    } else {
      lock.error_ = std::strerror(error);
    }
    return lock;
  }
  lock.handle_ = fd;
  lock.state_ = State::Held;
  return lock;
}

void FileLock::Release() {
  if (state_ == State::Held) ::close(static_cast<int>(handle_));  // closing drops the lock
  handle_ = -1;
  state_ = State::NotHeld;
}

}  // namespace platform
