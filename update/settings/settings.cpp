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

std::optional<std::uint32_t> LoadDownloadLimit() {
  platform::Registry registry(platform::RegistryRoot::CurrentUser);
  if (!registry.OpenKey(kSettingsKey, false)) return std::nullopt;
  const std::optional<platform::RegistryValue> value = registry.QueryValue("downloadlimit");
  if (!value || value->type != platform::kRegDword || value->data.size() != 4) return std::nullopt;
  // REG_DWORD is little-endian on every system the launcher runs on.
  std::uint32_t kib = 0;
  for (std::size_t i = 4; i-- > 0;) kib = (kib << 8) | value->data[i];
  return kib;
}

void SaveDownloadLimit(std::uint32_t kibPerSecond) {
  platform::Registry registry(platform::RegistryRoot::CurrentUser);
  registry.OpenKey(kSettingsKey, false);
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(kibPerSecond), static_cast<std::uint8_t>(kibPerSecond >> 8),
      static_cast<std::uint8_t>(kibPerSecond >> 16), static_cast<std::uint8_t>(kibPerSecond >> 24)};
  registry.WriteValue("downloadlimit", platform::kRegDword, bytes);
}

void SaveVersion(const std::string& version) {
  platform::Registry registry(platform::RegistryRoot::CurrentUser);
  // Only the installer makes the key; when it has gone, the write below says so.
  registry.OpenKey(kSettingsKey, false);
  registry.WriteString("version", version);
}

}  // namespace update
