#pragma once
// The launcher's first line in the support log: which launcher this is and how it was built,
// on what system. What a support reply asks first is answered before anything happens.
#include <optional>

#include "platform/trust/signature.h"

void LogLauncherStart(const std::optional<platform::PublicKey>& updateKey);
