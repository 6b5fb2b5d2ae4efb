#pragma once
// Lays out a new update site: its first info.txt (the realm list line and the version players
// start from), signed when a key is given, and a minimal News.html for the operator to replace.
// `release` then adds one version after another to it.
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace tools {

struct InitOptions {
  std::filesystem::path site;
  std::string server;   // the realm list's line: "set realmlist logon.example.net"
  std::string version;  // the version players' clients have now
  std::optional<std::filesystem::path> secretKey;  // sign info.txt with it
  std::optional<std::filesystem::path> publicKey;  // by default the secret key's name with .pub
  std::optional<std::string> password;             // the secret key's (ReadSigningPassword)
  std::string minisign = "minisign";
};

// Returns the exit status: 0 made, 1 nothing changed (a folder that holds a site already, a
// value that cannot stand in info.txt, a signature that failed). Findings go to `out`, progress
// and the reason for stopping to `err`.
int InitSite(const InitOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tools
