#pragma once
// Publishes one new version on an update site folder in one go: packs the patch, extends the
// version chain in info.txt with the patch's size and hash, writes the update notes page when
// there is none, signs the patch and info.txt with minisign, and checks the whole site as the
// launcher will walk it. The site changes only when every step has succeeded.
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tools/client_publish.h"

namespace tools {

inline constexpr int kDefaultExpiresDays = 30;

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
  // info.txt's "expires=" line is set this many days on: launchers take it as not received
  // after that, so an old copy served on cannot hold players at its version.
  int expiresDays = kDefaultExpiresDays;
  // Folders of mirrors (as this machine reaches them: a mounted share, a synced folder) that get
  // the new info.txt and its signature once the site has them; the patches must be there first.
  std::vector<std::filesystem::path> mirrorFolders;
  // Mirrors' web addresses (--mirror) checked with the mirror= lines before the site changes:
  // each must serve every patch and client file the new info.txt names, or nothing changes,
  // unless allowMissingMirrors (then what they lack is only reported).
  std::vector<std::string> mirrors;
  bool allowMissingMirrors = false;
  bool strict = false;  // warnings stop the release too
  std::string minisign = "minisign";
};

// Returns the exit status: 0 released, 1 nothing changed because a step failed. Findings go to
// `out`, progress and the reason for stopping to `err`.
int ReleaseVersion(const ReleaseOptions& options, std::ostream& out, std::ostream& err);

// Renews info.txt's "expires=" line (expiresDays on from now) and signs it again, without a new
// version: what an operator does before the line runs out when nothing was released. The site
// is checked as by a release and changes only when everything succeeded.
struct ResignOptions {
  std::filesystem::path site;
  std::filesystem::path secretKey;
  std::optional<std::string> password;  // as for a release
  std::optional<std::filesystem::path> publicKey;
  int expiresDays = kDefaultExpiresDays;
  std::vector<std::filesystem::path> mirrorFolders;  // as for a release
  bool strict = false;
  std::string minisign = "minisign";
};
int ResignInfo(const ResignOptions& options, std::ostream& out, std::ostream& err);

// text with the first line named `name` (ignoring case) given `value`, every other byte as it
// was; without such a line, one is appended with the file's own line end.
std::string WithInfoValue(const std::string& text, const std::string& name,
                          const std::string& value);

// Copies the site's info.txt.minisig and info.txt into each folder, each file replaced in one
// step (signature first, as on the site). Throws SiteStepError naming the folder that failed.
void CopyInfoToMirrorFolders(const std::filesystem::path& site,
                             const std::vector<std::filesystem::path>& folders, std::ostream& err);
// Copies each of `names` (paths under the staged site: the new patch, its signature, new
// files/<sha256>, ...) into each mirror folder, each file put in place whole; a files/ content
// already there is kept. Runs before the mirrors are checked, so that a mirror served from such
// a folder holds the release before any info.txt names it. Throws SiteStepError.
void CopyFilesToMirrorFolders(const std::filesystem::path& staged,
                              const std::vector<std::string>& names,
                              const std::vector<std::filesystem::path>& folders, std::ostream& err);
// Throws SiteStepError unless every folder exists: checked before anything changes.
void CheckMirrorFolders(const std::vector<std::filesystem::path>& folders);

// The "expires=" value `days` days from now, at the start of that day (UTC).
std::string ExpiresValueInDays(int days);

}  // namespace tools
