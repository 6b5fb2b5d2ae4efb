#pragma once
// An advisory lock on a whole file, held by one open of it: a second open, in this process or
// another, is refused while the first holds it. The system drops the lock when its holder ends
// in any way (a crash, a kill, a power cut), so a lock is never left behind.
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

class FileLock {
 public:
  enum class State { NotHeld, Held, Busy, Failed };

  // Not held.
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Creates the file (not its folder) when missing and takes the lock without waiting: Busy
  // when someone else holds it, Failed (with Error()) when the file cannot be opened. The
  // file is never removed: removing a lock file lets two holders lock two different files.
  static FileLock TryAcquire(const std::filesystem::path& file);
  // Not taken, for a reason found before trying: Failed with that Error().
  static FileLock Refused(const std::filesystem::path& file, std::string reason);

  State GetState() const { return state_; }
  bool Held() const { return state_ == State::Held; }
  // The system's reason when Failed.
  const std::string& Error() const { return error_; }
  const std::filesystem::path& Path() const { return path_; }

  void Release();

 private:
  std::filesystem::path path_;
  State state_ = State::NotHeld;
  std::string error_;
  // A file descriptor on POSIX, a HANDLE on Windows; only meaningful while Held.
  std::intptr_t handle_ = -1;
};

}  // namespace platform
