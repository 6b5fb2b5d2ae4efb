/*
 * Turns the launcher's backslash paths into native ones: inside the Wine prefix when there is one,
 * otherwise by swapping separators, which leaves a relative path relative.
 */
#include <algorithm>

#include "platform/files/paths.h"
#include "platform/wine/wine_prefix.h"

namespace platform {

std::filesystem::path NativePath(std::string_view launcherPath) {
  if (const std::optional<std::filesystem::path>& prefix = ClientWinePrefix()) {
    return PathInPrefix(*prefix, launcherPath);
  }
  std::string path(launcherPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string NarrowSystemPath(const std::filesystem::path& path) { return path.string(); }

}  // namespace platform
