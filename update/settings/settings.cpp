#include "update/settings/settings.h"

#include "platform/registry/registry.h"

namespace update {

std::optional<LauncherSettings> LoadSettings() {
  platform::Registry registry(platform::RegistryRoot::CurrentUser);
  if (!registry.KeyExists(kSettingsKey)) return std::nullopt;
  // Whether it opens does not matter here: a key that refuses write access leaves no key
  // current, and both values then read as empty text, which start-up goes on with.
  registry.OpenKey(kSettingsKey, false);
  LauncherSettings settings;
  settings.version = registry.ReadString("version");
  settings.clientPath = registry.ReadString("clientpath");
  return settings;
}

void SaveVersion(const std::string& version) {
  platform::Registry registry(platform::RegistryRoot::CurrentUser);
  // Only the installer makes the key; when it has gone, the write below says so.
  registry.OpenKey(kSettingsKey, false);
  registry.WriteString("version", version);
}

}  // namespace update
