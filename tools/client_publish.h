#pragma once
// Publishes the whole client of one version for players' repair: client_<tag>.txt (a line per
// file with its SHA-256, size and path) and every file's content under files/<sha256>, with the
// list's size and hash in the signed info.txt. Staged, signed, checked and moved in as a release
// is, so a command that stops leaves the site as it was.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tools/site_staging.h"

namespace tools {

// A client tree to publish: the folder %client% stands for, and the operator's --exclude
// patterns (see ClientPathExcluded).
struct ClientTree {
  std::filesystem::path folder;
  std::vector<std::string> excludes;
};

struct ClientPublishOptions {
  std::filesystem::path site;
  std::filesystem::path clientFolder;  // the folder %client% stands for
  std::string version;
  std::filesystem::path secretKey;      // a minisign secret key
  std::optional<std::string> password;  // its password (ReadSigningPassword); none: it has none
  // The matching public key for the site check; by default the secret key's name with .pub.
  std::optional<std::filesystem::path> publicKey;
  // Files every player changes, left out of the list: patterns over list paths (see
  // ClientPathExcluded).
  std::vector<std::string> excludes;
  bool strict = false;  // warnings stop it too
  std::string minisign = "minisign";
};

// Returns the exit status: 0 published, 1 nothing changed because a step failed. Findings go to
// `out`, progress, notes and the reason for stopping to `err`.
int PublishClient(const ClientPublishOptions& options, std::ostream& out, std::ostream& err);

// What StageClient put into a staged site.
struct StagedClient {
  std::string listName;            // client_<tag>.txt
  std::vector<std::string> added;  // the new files/<sha256>, then the list: for PublishStaged
  std::size_t files = 0;
  std::uint64_t bytes = 0;
  std::size_t newContents = 0;
  std::string info;  // the given info.txt with the list's lines set
};

// Writes the client's list for `version` into the staged site, with every content the site
// does not have yet under files/; the step of publish-client and of release --client. Throws
// SiteStepError (a name players' systems cannot hold, a published content that differs) or
// std::runtime_error (a file that cannot be read).
StagedClient StageClient(const ClientTree& tree, const std::string& version,
                         const std::filesystem::path& site, const StagedSite& staged,
                         const std::string& info, std::ostream& err);

// True when a pattern leaves the list path (code page bytes, Windows separators) out. Both
// compare ignoring letter case. "*" stands for any run of characters, "\" included, so
// "Cache\*" leaves out everything under every Cache folder; "?" for one character other than
// "\". A pattern starting with "\" is matched from the top of the client folder; any other
// matches at any depth: "WTF\*" leaves out "Veyrmoor Client\WTF\Config.wtf".
bool ClientPathExcluded(const std::string& folded, const std::vector<std::string>& patterns);

// The pattern as ClientPathExcluded takes it (code page bytes, folded, "/" read as "\"); false
// when it holds a character the players' code page does not have.
bool ReadExcludePattern(const std::string& utf8, std::string& pattern);

// info.txt with the list's client_<tag>.txt.size and .sha256 lines set: every older line of
// either name is dropped and both are appended; every other byte stays.
std::string WithClientListLines(const std::string& info, const std::string& listName,
                                std::uint64_t size, const std::string& sha256);

}  // namespace tools
