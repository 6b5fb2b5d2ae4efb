#pragma once
// The folder an operator hands to players: one build of the launcher with the operator's
// settings beside it (veyrmoor.conf), the operator's skin in Pictures/ and an empty patches/.
// Zipped as it is, it is the whole installation of the launcher.
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace tools {

struct PackageOptions {
  std::filesystem::path out;            // made by the command; must not exist or be empty
  std::string site;                     // the update site's folder, http(s)://host[:port]/folder/
  std::vector<std::string> publicKeys;  // .pub files or base64 lines; at least one
  std::filesystem::path skin;           // the folder of the window's pictures
  std::string manualDownload;           // shown in the download-failure box; empty: derived
  // A folder holding the launcher's program (a Windows deployment folder, say); it is copied
  // whole. Without it, veyrmoor-launcher and veyrmoor-news are taken from the folder of
  // toolFolder, or the folder above it (a build tree keeps the tools in tools/).
  std::optional<std::filesystem::path> program;
  std::filesystem::path toolFolder;
  bool checkSite = false;  // fetch the site's info.txt and verify it with the keys
};

// Returns the exit status: 0 the folder is made, 1 nothing is made because something is wrong
// (said on `err`). The made folder's contents are listed on `out`.
int PackageLauncher(const PackageOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tools
