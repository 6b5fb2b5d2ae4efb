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

// The path as the system's narrow functions (fopen, the A functions) take it: on Windows in the
// ANSI code page, as MSVC's path.string() gives it (MinGW's gives UTF-8, which those functions
// read as another name once the path is not ASCII); elsewhere the path's own bytes.
std::string NarrowSystemPath(const std::filesystem::path& path);

}  // namespace platform
