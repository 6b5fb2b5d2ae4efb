/*
 * Checks minisign signatures with libsodium, over bytes in memory or a file on disk. The text is
 * first parsed into its raw parts, then the key id in it picks one of the trusted keys, and that
 * key must verify both the file's signature and the global signature over the trusted comment. A
 * caller gets a VerifiedSignature only when every step has passed; each failure leaves as a
 * SignatureError. The two lighter entry points stop earlier: one after parsing, the other after
 * checking the comment without the file.
 */
#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/trust/signature.h"

namespace platform {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kSignatureSize = crypto_sign_BYTES;        // 64
constexpr std::size_t kHashSize = crypto_generichash_BYTES_MAX;  // 64: BLAKE2b-512
// Large enough that the hash, not the reads, sets the pace; small enough for any thread.
constexpr std::size_t kReadChunk = 64 * 1024;

// The key reaches libsodium as a pointer without a length, so its size has to be settled at
// compile time.
static_assert(sizeof(PublicKey::key) == crypto_sign_PUBLICKEYBYTES);

// Each public function calls this before its first libsodium call. sodium_init returns 1 when the
// library was already started, so only a negative result is a failure.
void EnsureSodium() {
  // A function-local static runs sodium_init exactly once, whichever thread comes first.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw SignatureError("the signature library could not be started");
}

std::string_view Trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Cuts off and returns the next line; a line ends at LF, with a CR before it dropped, so a
// file saved with Windows line ends reads the same.
std::optional<std::string_view> NextLine(std::string_view& text) {
  // Empty text means no line is left, while a blank line in the middle comes back as an empty
  // view: "a\n\nb" gives "a", "", "b", then nullopt.
  if (text.empty()) return std::nullopt;
  const auto end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Strict base64 (padding required, no stray characters) into exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text, std::size_t size) {
  std::vector<std::uint8_t> bytes(size + 1);  // one spare byte shows an over-long input
  std::size_t length = 0;
  // No characters are named as ignorable, and with no end pointer libsodium fails on trailing text
  // instead of reporting where it stopped.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != size) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

// What the text claims, copied out of its lines. None of it is proven until the signature checks
// have passed.
struct ParsedSignature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, kSignatureSize> signature{};
  std::string trustedComment;
  std::array<std::uint8_t, kSignatureSize> globalSignature{};
};

std::string Subject(std::string_view name) { return "the signature of " + std::string(name); }

// Never returning is what lets ParseSignature dereference its optionals right after a failed test
// has called this.
[[noreturn]] void Malformed(std::string_view name, std::string_view reason) {
  throw SignatureError(Subject(name) + " is malformed: " + std::string(reason));
}

ParsedSignature ParseSignature(std::string_view minisig, std::string_view name) {
  // Blank text is reported as a missing signature, not as a malformed one.
  if (Trim(minisig).empty()) throw SignatureError(Subject(name) + " is missing");

  std::string_view rest = minisig;
  const auto untrusted = NextLine(rest);
  if (!untrusted || !untrusted->starts_with(kUntrustedPrefix)) {
    Malformed(name, "it does not begin with an untrusted comment");
  }

  const auto signatureLine = NextLine(rest);
  // The line decodes to 2 + 8 + 64 = 74 bytes, which is 100 base64 characters, the last one "=".
  const auto signature =
      signatureLine ? DecodeBase64(*signatureLine, 2 + 8 + kSignatureSize) : std::nullopt;
  if (!signature) Malformed(name, "the signature line is not a minisign signature");

  ParsedSignature parsed;
  const std::string_view algorithm(reinterpret_cast<const char*>(signature->data()), 2);
  // Only letter case separates the two forms, so the comparison must stay case-sensitive.
  if (algorithm == "ED") {
    parsed.prehashed = true;
  } else if (algorithm != "Ed") {
    Malformed(name, "it uses an unknown algorithm");
  }
  // Bytes 0-1 are the algorithm, 2-9 the key id and 10-73 the signature.
  std::memcpy(parsed.keyId.data(), signature->data() + 2, parsed.keyId.size());
  std::memcpy(parsed.signature.data(), signature->data() + 10, parsed.signature.size());

  const auto trusted = NextLine(rest);
  if (!trusted || !trusted->starts_with(kTrustedPrefix)) {
    Malformed(name, "the trusted comment is missing");
  }
  // The prefix is dropped because the global signature covers only the text behind it.
  parsed.trustedComment = std::string(trusted->substr(kTrustedPrefix.size()));

  // Anything after the fourth line is covered by no signature and ignored, as minisign does.
  const auto globalLine = NextLine(rest);
  const auto global = globalLine ? DecodeBase64(*globalLine, kSignatureSize) : std::nullopt;
  if (!global) Malformed(name, "the global signature is missing or damaged");
  std::memcpy(parsed.globalSignature.data(), global->data(), parsed.globalSignature.size());
  return parsed;
}

// The key among `keys` that made the signature, by the id the signature names.
const PublicKey& KeyFor(const ParsedSignature& parsed, const TrustedKeys& keys,
                        std::string_view name) {
  // With no keys the loop below would also refuse, but its message would list nothing as expected.
  if (keys.Empty()) throw SignatureError(Subject(name) + " cannot be checked: no key is trusted");
  std::string expected;
  for (const PublicKey& key : keys.All()) {
    // The id only selects a key and proves nothing by itself; the signature check does that. The
    // first match wins, and the reference returned points into `keys`, which must outlive its use.
    if (parsed.keyId == key.keyId) return key;
    expected += (expected.empty() ? "" : " or ") + KeyIdText(key.keyId);
  }
  throw SignatureError(Subject(name) + " was made with another key (key " +
                       KeyIdText(parsed.keyId) + ", expected " + expected + ")");
}

void CheckSignature(const ParsedSignature& parsed, const std::uint8_t* message, std::size_t size,
                    const PublicKey& key, std::string_view name) {
  // `message` is whatever was signed: the file's own bytes in the legacy form, their 64-byte hash
  // in the prehashed one.
  if (crypto_sign_verify_detached(parsed.signature.data(), message, size, key.key.data()) != 0) {
    throw SignatureError(Subject(name) + " does not match the file");
  }
}

// The global signature covers the file's signature and the trusted comment together, so the
// comment cannot be changed or moved to another signature.
VerifiedSignature CheckTrustedComment(const ParsedSignature& parsed, const PublicKey& key,
                                      std::string_view name) {
  // The signed text is the 64 raw signature bytes followed directly by the comment, with no
  // separator: a 50-character comment makes 114 bytes.
  std::vector<std::uint8_t> signedText(parsed.signature.begin(), parsed.signature.end());
  signedText.insert(signedText.end(), parsed.trustedComment.begin(), parsed.trustedComment.end());
  if (crypto_sign_verify_detached(parsed.globalSignature.data(), signedText.data(),
                                  signedText.size(), key.key.data()) != 0) {
    throw SignatureError("the trusted comment in " + Subject(name) + " has been altered");
  }
  VerifiedSignature verified;
  verified.trustedComment = parsed.trustedComment;
  verified.prehashed = parsed.prehashed;
  // The fields are read only now, so a timestamp or file name never comes from an unverified
  // comment.
  ReadTrustedComment(verified);
  return verified;
}

// An unkeyed BLAKE2b-512 hash fed in pieces; how the input is split does not change the result.
// Final ends it, so each message needs a new object.
class HashState {
 public:
  HashState() { crypto_generichash_init(&state_, nullptr, 0, kHashSize); }
  void Update(const void* data, std::size_t size) {
    crypto_generichash_update(&state_, static_cast<const unsigned char*>(data), size);
  }
  std::array<std::uint8_t, kHashSize> Final() {
    std::array<std::uint8_t, kHashSize> hash{};
    crypto_generichash_final(&state_, hash.data(), hash.size());
    return hash;
  }

 private:
  crypto_generichash_state state_;
};

[[noreturn]] void Unreadable(std::string_view name, int error) {
  throw SignatureError(std::string(name) +
                       " cannot be read to check its signature: " + std::strerror(error));
}

// Feeds the file to `consume` chunk by chunk.
template <typename Consume>
void ReadFileInChunks(const std::filesystem::path& file, std::string_view name, Consume consume) {
  // Cleared so that an old error is not reported as this file's. Where the stream leaves errno at
  // zero, a general code stands in.
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) Unreadable(name, errno != 0 ? errno : ENOENT);
  std::vector<char> chunk(kReadChunk);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (in.bad()) Unreadable(name, errno != 0 ? errno : EIO);
    // The last read usually comes up short and sets the fail bit, yet its bytes still count:
    // 150000 bytes arrive as 65536, 65536 and 18928. An empty file never calls `consume`.
    if (in.gcount() > 0) consume(chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
}

}  // namespace

VerifiedSignature VerifyBytes(std::string_view data, std::string_view minisig,
                              const TrustedKeys& keys, std::string_view name) {
  EnsureSodium();
  const ParsedSignature parsed = ParseSignature(minisig, name);
  const PublicKey& key = KeyFor(parsed, keys, name);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  // The form named in the signature decides what is verified, so the hash is computed only for
  // "ED".
  if (parsed.prehashed) {
    HashState hash;
    hash.Update(bytes, data.size());
    const auto digest = hash.Final();
    CheckSignature(parsed, digest.data(), digest.size(), key, name);
  } else {
    CheckSignature(parsed, bytes, data.size(), key, name);
  }
  return CheckTrustedComment(parsed, key, name);
}

void CheckSignatureFormat(std::string_view minisig, std::string_view name) {
  EnsureSodium();
  // The parsed result is dropped; only the exception matters, and no key is consulted.
  ParseSignature(minisig, name);
}

VerifiedSignature VerifyTrustedComment(std::string_view minisig, const TrustedKeys& keys,
                                       std::string_view name) {
  EnsureSodium();
  const ParsedSignature parsed = ParseSignature(minisig, name);
  // Success vouches for the comment alone, since the file's bytes are not compared with anything
  // here.
  return CheckTrustedComment(parsed, KeyFor(parsed, keys, name), name);
}

VerifiedSignature VerifyFile(const std::filesystem::path& file, std::string_view minisig,
                             const TrustedKeys& keys, std::string_view name) {
  EnsureSodium();
  const std::string pathName = file.string();
  // `name` becomes a view into `pathName`, which therefore has to live until the function ends.
  if (name.empty()) name = pathName;
  // Parse and match the key id first: a wrong signature fails before a large file is read.
  const ParsedSignature parsed = ParseSignature(minisig, name);
  const PublicKey& key = KeyFor(parsed, keys, name);
  if (parsed.prehashed) {
    HashState hash;
    ReadFileInChunks(file, name,
                     [&](const char* data, std::size_t size) { hash.Update(data, size); });
    const auto digest = hash.Final();
    CheckSignature(parsed, digest.data(), digest.size(), key, name);
  } else {
    // Ed25519 verification takes the message as one block, so the legacy form collects all chunks
    // first.
    std::string content;
    ReadFileInChunks(file, name,
                     [&](const char* data, std::size_t size) { content.append(data, size); });
    CheckSignature(parsed, reinterpret_cast<const std::uint8_t*>(content.data()), content.size(),
                   key, name);
  }
  return CheckTrustedComment(parsed, key, name);
}

}  // namespace platform
