#include <windows.h>

#include "platform/files/file_lock.h"
#include "platform/text/display_text.h"

namespace platform {

FileLock FileLock::TryAcquire(const std::filesystem::path& file) {
  FileLock lock;
  lock.path_ = file;
  lock.state_ = State::Failed;
  // Shared for reading and writing, so that a second launcher gets as far as the lock itself
  // and learns that it is busy rather than failing to open the file. A link (a reparse point)
  // in the lock's place is opened as itself, not followed, and refused.
  HANDLE handle =
      CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    lock.error_ = SystemErrorText(GetLastError());
    return lock;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(handle, &information) &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(handle);
    lock.error_ = "it is a symbolic link";
    return lock;
  }
  OVERLAPPED whole{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                  MAXDWORD, &whole)) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (error == ERROR_LOCK_VIOLATION) {
      lock.state_ = State::Busy;
    } else {
      lock.error_ = SystemErrorText(error);
    }
    return lock;
  }
  lock.handle_ = reinterpret_cast<std::intptr_t>(handle);
  lock.state_ = State::Held;
  return lock;
}

void FileLock::Release() {
  if (state_ == State::Held) {
    HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED whole{};
    UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(handle);
  }
  handle_ = -1;
  state_ = State::NotHeld;
}

}  // namespace platform
