// Public keys and .minisig files come from the build settings and from the network. Whatever
// the bytes, reading them throws SignatureError or succeeds; a signature verifies against the
// fixed key below only as it verifies from a file on disk.
//
// The first byte picks the reader: even, a public key (the rest of the input); odd, the rest up
// to the first NUL is a .minisig and what follows it the signed data.
#include <sodium.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/trust/signature.h"

namespace {

using platform::PublicKey;
using platform::SignatureError;

// The key the seed signatures were made with (minisign -G); its secret key is not kept.
constexpr char kFixedKey[] = "RWRGUeEIzGXFsahJ5NhmXqrrTy7j28pCgGMtUVLGfQ7JNifyS/+J79oO";

std::string KeyLine(const PublicKey& key) {
  std::string bytes = "Ed";
  bytes.append(reinterpret_cast<const char*>(key.keyId.data()), key.keyId.size());
  bytes.append(reinterpret_cast<const char*>(key.key.data()), key.key.size());
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);
  return text;
}

void CheckKey(std::string_view text) {
  std::optional<PublicKey> key;
  try {
    key = platform::ParsePublicKey(text);
  } catch (const SignatureError&) {
  }
  std::optional<PublicKey> fromSetting;
  bool settingRefused = false;
  try {
    fromSetting = platform::PublicKeyFromSetting(text);
  } catch (const SignatureError&) {
    settingRefused = true;
  }
  if (!key) {
    FUZZ_CHECK(settingRefused || !fromSetting);
    return;
  }
  FUZZ_CHECK(fromSetting && fromSetting->keyId == key->keyId && fromSetting->key == key->key);
  const std::string id = platform::KeyIdText(key->keyId);
  // As minisign prints it: upper-case hexadecimal without leading zeros.
  FUZZ_CHECK(!id.empty() && id.size() <= 16 &&
             id.find_first_not_of("0123456789ABCDEF") == std::string::npos);
  FUZZ_CHECK(id.size() == 1 || id.front() != '0');
  // The key written out again reads as the same key.
  const PublicKey again = platform::ParsePublicKey(KeyLine(*key));
  FUZZ_CHECK(again.keyId == key->keyId && again.key == key->key);
}

struct Outcome {
  bool verified = false;
  platform::VerifiedSignature signature;
};

template <typename Verify>
Outcome Try(Verify verify) {
  Outcome outcome;
  try {
    outcome.signature = verify();
    outcome.verified = true;
  } catch (const SignatureError& error) {
    FUZZ_CHECK(std::string_view(error.what()).find("the fuzzed data") != std::string_view::npos);
  }
  return outcome;
}

void CheckSignature(std::string_view minisig, std::string_view data) {
  static const PublicKey key = platform::ParsePublicKey(kFixedKey);
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("signature_fuzz." + std::to_string(getpid()));

  const Outcome fromBytes =
      Try([&] { return platform::VerifyBytes(data, minisig, key, "the fuzzed data"); });
  if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
    FUZZ_CHECK(std::fwrite(data.data(), 1, data.size(), out) == data.size());
    std::fclose(out);
  }
  const Outcome fromFile =
      Try([&] { return platform::VerifyFile(file, minisig, key, "the fuzzed data"); });
  FUZZ_CHECK(fromBytes.verified == fromFile.verified);
  if (fromBytes.verified) {
    FUZZ_CHECK(fromBytes.signature.trustedComment == fromFile.signature.trustedComment);
    FUZZ_CHECK(fromBytes.signature.prehashed == fromFile.signature.prehashed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  if (bytes[0] % 2 == 0) {
    CheckKey(rest);
  } else {
    const std::size_t nul = rest.find('\0');
    CheckSignature(rest.substr(0, nul),
                   nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1));
  }
  return 0;
}
