#include <windows.h>

#include "platform/files/paths.h"

namespace platform {

// The launcher's texts are in the ANSI code page (a client folder may well be Cyrillic), while
// std::filesystem on MinGW would read narrow text in another encoding. Converting with the
// ANSI code page here names the same file the A functions of the system would.
std::filesystem::path NativePath(std::string_view launcherPath) {
  if (launcherPath.empty()) return {};
  int size = ::MultiByteToWideChar(CP_ACP, 0, launcherPath.data(),
                                   static_cast<int>(launcherPath.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, launcherPath.data(), static_cast<int>(launcherPath.size()),
                        wide.data(), size);
  return wide;
}

std::string NarrowSystemPath(const std::filesystem::path& path) {
  const std::wstring wide = path.wstring();
  if (wide.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
  return text;
}

}  // namespace platform
