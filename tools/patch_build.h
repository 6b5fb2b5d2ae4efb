#pragma once
// Packs a folder into an MPQ archive: every file under it, named inside with backslashes.
#include <filesystem>
#include <functional>
#include <string>

namespace tools {

struct BuildOptions {
  int formatVersion = 1;      // 1 opens everywhere; 2 lifts the 4 GiB limit
  bool requireScript = true;  // a patch must carry install_info.txt at its top
};

// Called once per file added: its 1-based index, the count, its name inside and its size.
using BuildProgress = std::function<void(std::size_t index, std::size_t count,
                                         const std::string& name, std::uintmax_t size)>;

// Writes the archive beside `out` and renames it into place once complete. Throws
// std::runtime_error with a message for the operator.
void BuildArchive(const std::filesystem::path& folder, const std::filesystem::path& out,
                  const BuildOptions& options, const BuildProgress& progress);

}  // namespace tools
