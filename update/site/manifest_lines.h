#pragma once
// info.txt as the manifest of what the site serves. Beside the version chain it may give, for
// each file players fetch by name (a patch, a client list), its size in bytes and the SHA-256
// of the whole file:
//
//   patch_0_84_0.mpq.size=1234567
//   patch_0_84_0.mpq.sha256=<64 hexadecimal digits>
//
// found by name like every other line (letter case aside, the first line of a name wins), and
// "mirror=" lines naming other hosts that serve the same folder. Older launchers look these
// names up never and so ignore them. With an update key info.txt is signed, so its one
// signature covers every file it names: a patch cannot be swapped for another genuine one, cut
// short or grown, and needs no signature of its own.
//
// This is the one reader of those lines: the launcher and the operator's tools both read them
// here, so a site the tools call sound is one the players can use, and the other way round.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/trust/sha256.h"

namespace update {

class ServerInfoList;

struct PatchDigest {
  std::uint64_t size = 0;
  platform::Sha256Digest sha256{};
};

// A ".size" value: decimal digits only, fitting 64 bits (leading zeros are fine).
std::optional<std::uint64_t> ReadManifestSize(std::string_view value);
// A ".sha256" value: 64 hexadecimal digits, in either letter case.
std::optional<platform::Sha256Digest> ReadManifestSha256(std::string_view value);

// The lines info.txt has for one file, as written, copied for the worker that needs them.
struct PatchManifestEntry {
  std::string fileName;  // "patch_0_84_0.mpq"
  std::string size;      // the value of its ".size" line; empty when there is none
  std::string sha256;    // the value of its ".sha256" line; empty when there is none

  // nullopt when info.txt gives neither line: a site published before they existed, whose
  // patches are checked by their own signatures. One line without the other, or a value
  // that does not read, throws platform::SignatureError naming the line: that is the
  // operator's mistake, and guessing would either refuse every player or check nothing.
  std::optional<PatchDigest> Digest() const;
};

// The entry of any file info.txt describes by name.
PatchManifestEntry ManifestEntryOf(const ServerInfoList& ServerInfo, const std::string& fileName);

// The entry of the patch that brings nextVersion (PatchFileNameOf).
PatchManifestEntry PatchManifestOf(const ServerInfoList& ServerInfo,
                                   const std::string& nextVersion);

// The folder a "mirror=" value names, ending in "/"; nullopt for anything but an http or https
// address (the scheme in any letter case) with a host: a launcher cannot use it.
std::optional<std::string> MirrorFolderOf(std::string_view value);

// The folders info.txt's "mirror=" lines name, in order. Lines MirrorFolderOf refuses are left
// out.
std::vector<std::string> MirrorFolders(const ServerInfoList& ServerInfo);

}  // namespace update
