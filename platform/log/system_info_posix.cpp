/*
 * Describes the machine for the log: the system as uname reports it, and the registry as the Wine
 * prefix if there is one, else as the text store's path.
 */
#include <sys/utsname.h>

#include <filesystem>
#include <optional>

#include "platform/log/system_info.h"
#include "platform/registry/registry_backend.h"
#include "platform/text/display_text.h"
#include "platform/wine/wine_prefix.h"

namespace platform {

std::string SystemDescription() {
  struct utsname name {};
  if (::uname(&name) != 0) return "unknown";
  return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

std::string RegistryDescription() {
  // The same question NativePath asks before it maps a path.
  if (const std::optional<std::filesystem::path>& prefix = ClientWinePrefix()) {
    return "Wine prefix " + DisplayPath(*prefix);
  }
  return "text store " + DisplayPath(RegistryStorePath());
}

}  // namespace platform
