#pragma once
// info.txt as the manifest of the patches. Beside the version chain it may give, for each
// patch, its size in bytes and the SHA-256 hash of the whole file:
//
//   patch_0_84_0.mpq.size=1234567
//   patch_0_84_0.mpq.sha256=<64 lowercase hexadecimal digits>
//
// found by name like every other line (letter case aside, the first line of a name wins).
// Older launchers look these names up never and so ignore them. With an update key info.txt
// is signed, so its one signature covers every patch of the chain: a patch cannot be swapped
// for another genuine one, cut short or grown, and needs no signature of its own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/http.h"
#include "platform/trust/sha256.h"

class ServerInfoList;

struct PatchDigest {
  std::uint64_t size = 0;
  platform::Sha256Digest sha256{};
};

// The lines info.txt has for one patch, as written, copied for the worker that needs them.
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

// The entry of the patch that brings nextVersion ("patch_" + VersionTag + ".mpq").
PatchManifestEntry PatchManifestOf(const ServerInfoList& ServerInfo,
                                   const std::string& nextVersion);

// Reads the file and compares its size, then its hash, with `expected`. Memory stays flat
// whatever the file's size. Throws platform::SignatureError saying what differs; `name` is
// what the messages call the file.
void CheckPatchDigest(const std::filesystem::path& file, const PatchDigest& expected,
                      std::string_view name);

// Checks a download against its digest as the bytes arrive: a body announced or growing past
// the size is refused at once, before a byte too many is written anywhere, so a hostile or
// broken server cannot fill the disk; a body that ends short or hashes differently is refused
// by Finish, before the file is put in place.
class PatchDownloadValidator {
 public:
  PatchDownloadValidator(const PatchDigest& expected, std::string name);

  // A body begins: `offset` bytes of the file are on disk already (a download that resumes),
  // `total` is the whole length the server announces (-1: not announced). Throws
  // platform::SignatureError when the announced length is not the size. Without a call the
  // body is taken to be the whole file, its length unannounced.
  void Start(std::uint64_t offset, std::int64_t total);
  // Takes the next bytes of the body. Throws platform::SignatureError once they go past
  // the size; the bytes are then not counted.
  void Validate(const char* data, std::size_t size);
  // After the whole body, with `file` holding the whole file: throws platform::SignatureError
  // when it is shorter than the size or its hash differs. The file is read only when the body
  // continued a part this validator did not see.
  void Finish(const std::filesystem::path& file);

  std::uint64_t Received() const { return received_; }

 private:
  PatchDigest expected_;
  std::string name_;
  std::uint64_t received_ = 0;
  bool sawWholeFile_ = true;
  std::optional<platform::Sha256> hash_;
};
