#pragma once
// The launcher writes its own paths with backslashes ("Pictures\bcg.png",
// ClientPath + "\Veyrmoor Client\launcher.exe"). This maps such a path to the native form:
// unchanged on Windows, backslashes become slashes on POSIX.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

std::filesystem::path NativePath(std::string_view launcherPath);

}  // namespace platform
