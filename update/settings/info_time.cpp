#include "update/settings/info_time.h"

#include <string>

#include "platform/registry/registry.h"
#include "platform/text/whole_number.h"

namespace update {

namespace {

// The launcher's key under HKEY_CURRENT_USER, made by the client's installer.
constexpr char kKey[] = "Software\\Darrowmere\\Veyrmoor";
constexpr char kValue[] = "infotime";

}  // namespace

std::optional<std::uint64_t> LoadInfoTime() {
  platform::Registry registry(platform::RegistryRoot::CurrentUser);
  if (!registry.OpenKey(kKey, false)) return std::nullopt;
  std::string text;
  try {
    text = registry.ReadString(kValue);
  } catch (const platform::RegistryError&) {
    return std::nullopt;  // another type than text
  }
  return platform::ReadWholeNumber(text);
}

void SaveInfoTime(std::uint64_t time) {
  platform::Registry registry(platform::RegistryRoot::CurrentUser);
  // Only the installer makes the key. Without it there is no installation whose state could
  // be kept (the launcher does not start without it), so there is nothing to store.
  if (!registry.KeyExists(kKey)) return;
  registry.OpenKey(kKey, false);
  registry.WriteString(kValue, std::to_string(time));
}

}  // namespace update
