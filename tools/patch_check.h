#pragma once
// Reads a patch's install script exactly as the launcher will, and lists everything that would
// go wrong or silently do nothing for a player.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "tools/patch_problems.h"

namespace tools {

// Whether the patch holds a file of this name (inside the archive, with backslashes).
using PatchHasFile = std::function<bool(const std::string& name)>;

// Checks the script's bytes. `place` names the script in the findings
// ("patch_0_84_0.mpq:install_info.txt"); line numbers are added from 1.
Problems CheckScript(std::string_view script, const std::string& place,
                     const PatchHasFile& hasFile);

// `label` names the patch in the problems' places (usually its file name).
Problems CheckPatch(const std::filesystem::path& patch, const std::string& label);

}  // namespace tools
