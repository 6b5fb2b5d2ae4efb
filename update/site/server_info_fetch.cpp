#include "platform/log/log.h"
#include "platform/net/http.h"
#include "platform/text/error_type_name.h"
#include "platform/trust/signature_fetch.h"
#include "update/settings/info_time.h"
#include "update/site/server_info.h"

namespace update {

namespace {

// Accepts the signed info.txt or throws platform::SignatureError saying why not. Returns the
// signing time to store when it is newer than the stored one.
std::optional<std::uint64_t> AcceptSignedInfo(const std::string& body, const std::string& minisig,
                                              const platform::TrustedKeys& keys) {
  const platform::VerifiedSignature signature =
      platform::VerifyBytes(body, minisig, keys, "info.txt");
  // A genuine signature of another file (a patch's) must not pass for info.txt's.
  platform::RequireSignedFile(signature, "info.txt", "info.txt");
  if (!signature.timestamp) {
    throw platform::SignatureError(
        "the signature of info.txt has no timestamp in its trusted comment (\"" +
        signature.trustedComment + "\"), so an older info.txt could not be told from it");
  }
  const std::optional<std::uint64_t> accepted = LoadInfoTime();
  if (accepted && *signature.timestamp < *accepted) {
    throw platform::SignatureError("info.txt was signed at " +
                                   platform::SignatureTimeText(*signature.timestamp) +
                                   ", before the info.txt accepted earlier (signed at " +
                                   platform::SignatureTimeText(*accepted) + "): rollback refused");
  }
  platform::LogInfo("signature of info.txt accepted: " + signature.trustedComment);
  if (accepted && *signature.timestamp == *accepted) return std::nullopt;
  return signature.timestamp;
}

}  // namespace

FetchedServerInfo FetchServerInfo(platform::HttpClient& IdHttp, const std::string& url,
                                  const std::string& clientPath,
                                  const platform::TrustedKeys& updateKeys) {
  FetchedServerInfo fetched;
  try {
    platform::MemorySink buffer;
    IdHttp.Get(url, buffer);
    // Checked before a single line is taken: the file names the game server and the patches,
    // so an unsigned or outdated one must steer neither the realm list nor the version chain.
    std::optional<std::uint64_t> newInfoTime;
    if (updateKeys) {
      newInfoTime = AcceptSignedInfo(buffer.Data(),
                                     platform::FetchSignature(IdHttp, url, "info.txt"), updateKeys);
    }
    fetched.info.Load(buffer.Data());
    WriteRealmList(fetched.info, clientPath);
    if (newInfoTime) SaveInfoTime(*newInfoTime);
  } catch (const std::exception& error) {
    platform::LogError("server information " + platform::AddressForLog(url) +
                       " failed: " + platform::ErrorTypeName(error) + ": " + error.what());
    fetched.failure = ServerInfoFailure{platform::ErrorTypeName(error), error.what()};
  }
  return fetched;
}

}  // namespace update
