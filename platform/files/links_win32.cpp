#include <windows.h>

#include "platform/files/links.h"

namespace platform {

bool IsLinkOrReparsePoint(const std::filesystem::path& path, std::error_code& error) {
  // The attributes are those of the entry itself: GetFileAttributesW does not follow a
  // reparse point.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
    return false;
  }
  error.clear();
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace platform
