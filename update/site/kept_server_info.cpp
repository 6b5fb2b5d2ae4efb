/*
 * Keeps an accepted info.txt on disk as three files, body, signature and time of acceptance, and
 * reads it back. Loading takes the body, verifies it when there are keys, and only then parses it
 * into the list. A missing body or a refused signature ends the load with a reason, while a
 * missing time costs only that field.
 */
#include "update/site/kept_server_info.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/files/atomic_file.h"
#include "platform/files/paths.h"
#include "platform/text/whole_number.h"

namespace update {

namespace {

std::optional<std::string> ReadSmallFile(const char* name) {
  // Binary, because the signature covers exact bytes: newline translation would change the body
  // and make it fail to verify.
  std::ifstream in(platform::NativePath(name), std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

void KeepServerInfo(const std::string& body, const std::string& signature,
                    std::uint64_t acceptedAt) {
  // An existing folder is no error, and a folder that could not be made shows when the writes
  // below fail.
  std::error_code ignored;
  std::filesystem::create_directories(platform::NativePath("Cache"), ignored);
  // The signature first: a copy cut short between the files then pairs a new signature with
  // the old body, which fails to verify and is not used, rather than the other way round.
  if (signature.empty()) {
    std::filesystem::remove(platform::NativePath(kKeptSignatureFile), ignored);
  } else {
    platform::ReplaceFile(platform::NativePath(kKeptSignatureFile), signature);
  }
  platform::ReplaceFile(platform::NativePath(kKeptInfoFile), body);
  platform::ReplaceFile(platform::NativePath(kKeptTimeFile), std::to_string(acceptedAt));
}

std::optional<KeptServerInfo> LoadKeptServerInfo(const platform::TrustedKeys& keys,
                                                 std::string& whyNot) {
  const std::optional<std::string> body = ReadSmallFile(kKeptInfoFile);
  if (!body) {
    whyNot = "no info.txt kept";
    return std::nullopt;
  }
  // Without keys the signature file is not read at all, so a copy kept with an empty signature
  // still loads.
  if (keys) {
    const std::optional<std::string> signature = ReadSmallFile(kKeptSignatureFile);
    if (!signature) {
      whyNot = "the kept info.txt has no signature";
      return std::nullopt;
    }
    // Only a SignatureError becomes a reason in whyNot; other exceptions go on to the caller.
    try {
      VerifyServerInfoSignature(*body, *signature, keys);
    } catch (const platform::SignatureError& error) {
      whyNot = std::string("the kept info.txt is refused: ") + error.what();
      return std::nullopt;
    }
  }
  KeptServerInfo kept;
  kept.info.Load(*body);
  if (const std::optional<std::string> time = ReadSmallFile(kKeptTimeFile)) {
    kept.acceptedAt = platform::ReadWholeNumber(*time);
  }
  return kept;
}

}  // namespace update
