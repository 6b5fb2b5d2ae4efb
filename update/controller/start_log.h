#pragma once
// The launcher's first line in the support log: which launcher this is and how it was built,
// on what system. What a support reply asks first is answered before anything happens.
#include <string>

#include "update/settings/launcher_config.h"

namespace update {

// The settings in use, each with where it came from: veyrmoor.conf (config.fromFile), the
// build, or for the site's host VEYRMOOR_UPDATE_HOST.
void LogLauncherStart(const UpdateConfig& config);

}  // namespace update
