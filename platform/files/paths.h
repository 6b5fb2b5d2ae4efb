#pragma once
// The launcher writes its own paths with backslashes ("Pictures\bcg.png",
// ClientPath + "\Veyrmoor Client\launcher.exe"). This maps such a path to the native form:
// unchanged on Windows. On POSIX, when the game lives in a Wine prefix
// (platform/wine/wine_prefix.h), a path with a drive letter ("C:\Games\...") lies where that drive
// of the prefix points, and names in the players' code page become the UTF-8 names the game under
// Wine sees; otherwise backslashes simply become slashes.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

std::filesystem::path NativePath(std::string_view launcherPath);

}  // namespace platform
