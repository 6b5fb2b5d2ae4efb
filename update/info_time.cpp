#include "update/info_time.h"

#include <charconv>
#include <string>
#include <system_error>

#include "platform/registry.h"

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
  std::uint64_t time = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), time);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return time;
}

void SaveInfoTime(std::uint64_t time) {
  platform::Registry registry(platform::RegistryRoot::CurrentUser);
  // Only the installer makes the key. Without it there is no installation whose state could
  // be kept (the launcher does not start without it), so there is nothing to store.
  if (!registry.KeyExists(kKey)) return;
  registry.OpenKey(kKey, false);
  registry.WriteString(kValue, std::to_string(time));
}
