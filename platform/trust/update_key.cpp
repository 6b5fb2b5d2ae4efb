// The operator's public key, compiled into this one file alone: the key is a build setting,
// and changing it should not rebuild the whole launcher.
#include "platform/trust/signature.h"

namespace platform {

std::optional<PublicKey> BuiltInUpdateKey() {
  return PublicKeyFromSetting(VEYRMOOR_UPDATE_PUBLIC_KEY);
}

}  // namespace platform
