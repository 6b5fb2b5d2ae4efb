/*
 * Reads a file front to back through one Win32 handle, opened by the constructor and closed by the
 * destructor; the handle's own file position carries each Read on from the last.
 */
#include <windows.h>

#include <algorithm>

#include "platform/files/sequential_file.h"
#include "platform/text/display_text.h"

namespace platform {
namespace {

FileError Failure(const char* action, const std::filesystem::path& path) {
  // Taken before the message is built, since the calls that build it may overwrite the thread's
  // last error.
  const DWORD error = GetLastError();
  return FileError(std::string(action) + " '" + DisplayPath(path) + "': " + SystemErrorText(error));
}

HANDLE HandleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

SequentialFile::SequentialFile(const std::filesystem::path& path) : path_(path) {
  // Shared for writing and deleting too: a check must not stop the game or another program
  // from using the file meanwhile.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw Failure("Cannot open", path);
  handle_ = reinterpret_cast<std::intptr_t>(handle);
}

SequentialFile::~SequentialFile() { CloseHandle(HandleOf(handle_)); }

std::size_t SequentialFile::Read(void* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // ReadFile counts in a 32-bit DWORD, so a large request goes in pieces: 2.5 GiB is asked for
    // as 1, 1 and 0.5 GiB.
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD count = 0;
    if (!ReadFile(HandleOf(handle_), static_cast<char*>(buffer) + done, wanted, &count, nullptr)) {
      throw Failure("Cannot read", path_);
    }
    // Success with zero bytes is the end of the file; a merely short count loops again.
    if (count == 0) break;
    done += count;
  }
  return done;
}

}  // namespace platform
