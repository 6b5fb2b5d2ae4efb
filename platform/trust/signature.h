#pragma once
// Update signatures in the minisign format. The operator signs "info.txt" and every patch
// with the minisign tool; the launcher, which fetches them over plain HTTP and then runs
// their install scripts with the player's rights, accepts only what verifies against the
// Ed25519 public keys it trusts (built into it, or in veyrmoor.conf beside it).
//
// A public key is one base64 line ("Ed", 8-byte key id, 32-byte key), alone or as the second
// line of a .pub file. A .minisig file holds four lines: an untrusted comment; the base64
// signature ("Ed": over the file's bytes, or "ED": over their BLAKE2b-512 hash; key id;
// 64-byte signature); "trusted comment: " and its text; the base64 global signature over the
// signature followed by that text, which ties the comment to the key as well.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Every way a signature can fail: malformed, missing, made with another key or not matching.
// The message names what was being verified, e.g. "the signature of patches\patch_0_84_0.mpq
// was made with another key".
// The player sees "SignatureError" after "Type: " / "Class: " (ErrorTypeName).
class SignatureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

// The keys an update may be signed with: a signature verifies when one of them made it (the
// one whose key id the signature names). Several keys let an operator move to a new key: the
// players' launchers trust both while files signed with the old one are still served. No key
// at all means the build and its configuration named none, and nothing is verified.
class TrustedKeys {
 public:
  TrustedKeys() = default;
  TrustedKeys(std::nullopt_t) {}
  TrustedKeys(const PublicKey& key) : keys_{key} {}
  TrustedKeys(const std::optional<PublicKey>& key) {
    if (key) keys_.push_back(*key);
  }
  explicit TrustedKeys(std::vector<PublicKey> keys) : keys_(std::move(keys)) {}

  explicit operator bool() const { return !keys_.empty(); }
  bool Empty() const { return keys_.empty(); }
  const std::vector<PublicKey>& All() const { return keys_; }
  void Add(const PublicKey& key) { keys_.push_back(key); }

 private:
  std::vector<PublicKey> keys_;
};

// The key id as minisign prints it ("F1DC24F0442DD7A7"), for messages.
std::string KeyIdText(const std::array<std::uint8_t, 8>& keyId);

// Reads the bare base64 key line or a whole .pub file (comment line, key line). Surrounding
// blanks and line ends are ignored. Throws SignatureError. Needs no signature library, so
// reading a configuration works in every build.
PublicKey ParsePublicKey(std::string_view text);

// The key compiled into the program (VEYRMOOR_UPDATE_PUBLIC_KEY); nullopt when the build set
// none. A key that is set but malformed throws SignatureError rather than turning
// verification off.
std::optional<PublicKey> BuiltInUpdateKey();
// The same reading for any setting's text; BuiltInUpdateKey is this over the compiled text.
std::optional<PublicKey> PublicKeyFromSetting(std::string_view setting);

// What a signature that verified tells beyond "valid".
struct VerifiedSignature {
  std::string trustedComment;  // e.g. "timestamp:1797458665\tfile:patch_0_84_0.mpq\thashed"
  bool prehashed = false;      // "ED" (BLAKE2b-512) rather than the legacy "Ed"
  // The fields minisign writes into the trusted comment by default, read from it: when the
  // file was signed (seconds since 1970, UTC) and the name of the file signed. nullopt when
  // the comment has no such field, or a timestamp that is not a number.
  std::optional<std::uint64_t> timestamp;
  std::optional<std::string> file;
};

// Reads the "name:value" fields, separated by tabs, of a trusted comment into `signature`.
void ReadTrustedComment(VerifiedSignature& signature);

// A signature binds bytes, not a name: a genuine signature of one patch, served beside
// another genuine patch, would verify just as well. The trusted comment names the file that
// was signed, so the signature of the file served as `fileName` must name that file (letter
// case aside, as on Windows). Throws SignatureError otherwise; `name` is what messages call
// the file.
void RequireSignedFile(const VerifiedSignature& signature, std::string_view fileName,
                       std::string_view name);

// A signing time for messages: "2026-12-17 04:56:16 UTC".
std::string SignatureTimeText(std::uint64_t timestamp);

// Checks that the text is a minisign signature at all, before anything is done with it, so
// that a damaged one is refused the moment it arrives. Throws SignatureError as VerifyBytes.
void CheckSignatureFormat(std::string_view minisig, std::string_view name);

// Everything of a signature that can be checked without the signed file: its form, its key
// and its trusted comment. A signature that fails here need not wait for a large download to
// be refused.
// The key is the one of `keys` whose id the signature names; a signature made with none of them
// is refused as made with another key.
VerifiedSignature VerifyTrustedComment(std::string_view minisig, const TrustedKeys& keys,
                                       std::string_view name);

// Verifies `data` against the text of its .minisig. `name` is what messages call the signed
// file ("info.txt"). Throws SignatureError on any failure.
VerifiedSignature VerifyBytes(std::string_view data, std::string_view minisig,
                              const TrustedKeys& keys, std::string_view name = "the data");

// The same for a file on disk. The prehashed form is streamed, so memory stays flat however
// large the patch; the legacy form needs the whole file in memory. `name` defaults to the
// path. A file that cannot be read is a SignatureError too, naming the system's reason.
VerifiedSignature VerifyFile(const std::filesystem::path& file, std::string_view minisig,
                             const TrustedKeys& keys, std::string_view name = {});

}  // namespace platform
