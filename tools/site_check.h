#pragma once
// Checks an update site folder as the launcher will walk it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/trust/signature.h"
#include "tools/patch_problems.h"

namespace tools {

// The names of a patch's size and hash lines in info.txt.
std::string PatchSizeName(const std::string& patchName);    // "patch_0_84_0.mpq.size"
std::string PatchSha256Name(const std::string& patchName);  // "patch_0_84_0.mpq.sha256"

// How far the contents under files/ are checked: kHash reads every one (site-check), kSize only
// compares sizes (publishing, which hashes the contents it adds as it copies them and never
// replaces one).
enum class ContentCheck { kHash, kSize };

// With a public key every signature (info.txt.minisig, patch_<tag>.mpq.minisig) must verify
// and name the file it stands beside, and info.txt's must carry its signing time. Sizes and
// hashes that info.txt states are checked against the files with or without a key.
// Each of `mirrors` (a folder's web address) must serve every patch of the chain with the size
// and SHA-256 info.txt states for it (or, without those lines, the site's own file's); each is
// fetched whole, as a player's launcher would.
// Each client_<tag>.txt info.txt states must match its size and hash lines and read as a list,
// and every content it names must be under files/<sha256> (and on every mirror) with its size
// and hash.
// info.txt's "expires=" line: gone by is an error, this close a warning.
inline constexpr std::uint64_t kExpiryWarningDays = 7;

Problems CheckSite(const std::filesystem::path& site, const std::optional<platform::PublicKey>& key,
                   const std::vector<std::string>& mirrors = {},
                   ContentCheck contents = ContentCheck::kHash);

}  // namespace tools
