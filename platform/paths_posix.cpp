/*
 * Turns each backslash of a launcher path into a slash, nothing else.
 */
#include <algorithm>

#include "platform/paths.h"

namespace platform {

std::filesystem::path NativePath(std::string_view launcherPath) {
  std::string path(launcherPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace platform
