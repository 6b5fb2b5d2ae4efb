#pragma once
// Publishes one new version on an update site folder in one go: packs the patch, extends the
// version chain in info.txt with the patch's size and hash, writes the update notes page when
// there is none, signs the patch and info.txt with minisign, and checks the whole site as the
// launcher will walk it. The site changes only when every step has succeeded.
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "tools/client_publish.h"

namespace tools {

struct ReleaseOptions {
  std::filesystem::path site;
  std::filesystem::path patchFolder;    // install_info.txt and the files it names
  std::string version;                  // the version the patch brings
  std::filesystem::path secretKey;      // a minisign secret key
  std::optional<std::string> password;  // its password (ReadSigningPassword); none: it has none
  // The matching public key for the site check; by default the secret key's name with .pub.
  std::optional<std::filesystem::path> publicKey;
  // The whole client at the new version, published for players' repair in the same run (as
  // publish-client does).
  std::optional<ClientTree> client;
  int formatVersion = 1;
  bool strict = false;  // warnings stop the release too
  std::string minisign = "minisign";
};

// Returns the exit status: 0 released, 1 nothing changed because a step failed. Findings go to
// `out`, progress and the reason for stopping to `err`.
int ReleaseVersion(const ReleaseOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tools
