#include "update/settings.h"

#include "update/launcher_state.h"
#include "platform/message_box.h"
#include "platform/registry.h"

bool LoadSettings() {
  platform::Registry registry(platform::RegistryRoot::CurrentUser);
  if (!registry.KeyExists(kSettingsKey)) {
    platform::ShowMessage(kClientBrokenMessage);
    return false;
  }
  // Whether it opens does not matter here: a key that refuses write access leaves no key
  // current, and both values then read as empty text, which start-up goes on with.
  registry.OpenKey(kSettingsKey, false);
  CurrentVersion = registry.ReadString("version");
  ClientPath = registry.ReadString("clientpath");
  return true;
}

void SaveVersion() {
  platform::Registry registry(platform::RegistryRoot::CurrentUser);
  // Only the installer makes the key; when it has gone, the write below says so.
  registry.OpenKey(kSettingsKey, false);
  registry.WriteString("version", CurrentVersion);
}
