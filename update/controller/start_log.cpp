#include "update/controller/start_log.h"

#include "platform/log/log.h"
#include "platform/log/system_info.h"
#include "update/site/site_address.h"

void LogLauncherStart(const std::optional<platform::PublicKey>& updateKey) {
  std::string key = "none (nothing is verified)";
  if (updateKey) {
    const std::optional<platform::PublicKey> builtIn = platform::BuiltInUpdateKey();
    const bool isBuiltIn =
        builtIn && builtIn->keyId == updateKey->keyId && builtIn->key == updateKey->key;
    key = platform::KeyIdText(updateKey->keyId) + (isBuiltIn ? " (built in)" : " (configured)");
  }
  platform::LogInfo(std::string("Veyrmoor launcher ") + VEYRMOOR_LAUNCHER_VERSION + " (" +
                    VEYRMOOR_BUILD_TYPE + " build) starts: site " +
                    platform::AddressForLog(UpdateSite()) + ", scheme " + UpdateScheme() +
                    ", update key " + key + "; system " + platform::SystemDescription());
}
