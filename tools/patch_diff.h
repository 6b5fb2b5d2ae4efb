#pragma once
// Makes a patch folder from two client folders: the client before an update and after it,
// each the folder "%client%" stands for. The folder holds install_info.txt and every file it
// names; applied to the old client it gives the new one, apart from what a script cannot do
// (remove a file or an archive entry, turn a file into a folder), which is listed instead.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tools/patch_problems.h"

namespace tools {

struct DiffOptions {
  // Registry lines the operator wrote, appended as the script's [reg] section.
  std::optional<std::filesystem::path> registryLines;
};

// Told once per change found: "file", "archive entry", ... and its place.
using DiffProgress = std::function<void(const std::string& what, const std::string& where)>;

// Writes `out` (which must not exist yet) whole or not at all. Returns what cannot be
// expressed and the findings of checking the script as `check` does. Throws
// std::runtime_error when it cannot go on (a missing folder, an unreadable file).
Problems DiffClients(const std::filesystem::path& oldClient, const std::filesystem::path& newClient,
                     const std::filesystem::path& out, const DiffOptions& options,
                     const DiffProgress& progress);

}  // namespace tools
