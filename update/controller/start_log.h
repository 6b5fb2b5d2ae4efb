#pragma once
// The launcher's first line in the support log: which launcher this is and how it was built,
// on what system. What a support reply asks first is answered before anything happens.
#include <string>

#include "platform/trust/signature.h"

namespace update {

// site: the update site in use; keys: the keys every info.txt and patch must verify with.
void LogLauncherStart(const std::string& site, const platform::TrustedKeys& keys);

}  // namespace update
