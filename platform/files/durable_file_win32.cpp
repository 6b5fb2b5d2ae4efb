#include <windows.h>

#include "platform/files/durable_file.h"
#include "platform/text/display_text.h"

namespace platform {
namespace {

FileError Failure(const char* action, const std::filesystem::path& path) {
  const DWORD error = GetLastError();
  return FileError(std::string(action) + " '" + DisplayPath(path) + "': " + SystemErrorText(error));
}

}  // namespace

void SyncFile(const std::filesystem::path& file) {
  // FlushFileBuffers needs a handle that may write; it flushes what any handle wrote.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw Failure("Cannot open", file);
  const bool flushed = FlushFileBuffers(handle);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!flushed) {
    SetLastError(error);
    throw Failure("Cannot flush", file);
  }
}

// Windows makes a rename durable by itself with MOVEFILE_WRITE_THROUGH; folders cannot be
// flushed by handle there.
void SyncFolder(const std::filesystem::path&) {}

void RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  SyncFile(from);
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw Failure("Cannot replace", to);
  }
}

}  // namespace platform
