#include "update/controller/start_log.h"

#include <string_view>

#include "platform/log/log.h"
#include "platform/log/system_info.h"
#include "update/site/site_address.h"

namespace update {

void LogLauncherStart(const std::string& site, const platform::TrustedKeys& keys) {
  std::string key;
  for (const platform::PublicKey& one : keys.All()) {
    key += (key.empty() ? "" : " or ") + platform::KeyIdText(one.keyId);
  }
  if (key.empty()) key = "none (nothing is verified)";
  // Whether the key in use can be the build's own, or came from elsewhere.
  key += std::string_view(VEYRMOOR_UPDATE_PUBLIC_KEY).empty() ? " (the build has no key)"
                                                              : " (the build has one)";
  platform::LogInfo(std::string("Veyrmoor launcher ") + VEYRMOOR_LAUNCHER_VERSION + " (" +
                    VEYRMOOR_BUILD_TYPE + " build) starts: site " + platform::AddressForLog(site) +
                    ", update key " + key + "; system " + platform::SystemDescription());
}

}  // namespace update
