#pragma once
// Reads a patch's install script exactly as the launcher will, and lists everything that would
// go wrong or silently do nothing for a player.
#include <filesystem>
#include <string>

#include "tools/patch_problems.h"

// `label` names the patch in the problems' places (usually its file name).
Problems CheckPatch(const std::filesystem::path& patch, const std::string& label);
