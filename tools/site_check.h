#pragma once
// Checks an update site folder as the launcher will walk it.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/signature.h"
#include "tools/patch_problems.h"

// With a public key every signature (info.txt.minisig, patch_<tag>.mpq.minisig) must verify.
Problems CheckSite(const std::filesystem::path& site,
                   const std::optional<platform::PublicKey>& key);
