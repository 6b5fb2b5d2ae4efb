/*
 * Gathers the settings in use into one information line for the log: the site, the update keys and
 * the system. A setting's origin is found by looking up its name in config.fromFile, while a host
 * taken from the environment gets a note of its own. Nothing in the configuration is changed.
 */
#include "update/controller/start_log.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/log/log.h"
#include "platform/log/system_info.h"
#include "update/site/site_address.h"

namespace update {

void LogLauncherStart(const UpdateConfig& config) {
  const auto from = [&config](const char* name) {
    const bool inFile =
        std::find(config.fromFile.begin(), config.fromFile.end(), name) != config.fromFile.end();
    return std::string(inFile ? " (from veyrmoor.conf)" : " (the build's)");
  };
  std::string site = platform::AddressForLog(config.site.Url()) + from("site");
  // An empty variable counts as unset. This adds just the note; the address itself was already
  // taken from config.site.
  if (const char* host = std::getenv("VEYRMOOR_UPDATE_HOST"); host != nullptr && *host != '\0') {
    site += " with the host from VEYRMOOR_UPDATE_HOST";
  }
  std::string key;
  // Several keys are joined into one text, two of them as "first or second".
  for (const platform::PublicKey& one : config.keys.All()) {
    key += (key.empty() ? "" : " or ") + platform::KeyIdText(one.keyId);
  }
  if (key.empty()) {
    key = "none (nothing is verified)";
  } else {
    key += from("public_key");
  }
  // Whether the key in use can be the build's own, or came from elsewhere.
  key += std::string_view(VEYRMOOR_UPDATE_PUBLIC_KEY).empty() ? "; the build has no key"
                                                              : "; the build has one";
  platform::LogInfo(std::string("Veyrmoor launcher ") + VEYRMOOR_LAUNCHER_VERSION + " (" +
                    VEYRMOOR_BUILD_TYPE + " build) starts: site " + site + ", update key " + key +
                    "; system " + platform::SystemDescription());
}

}  // namespace update
