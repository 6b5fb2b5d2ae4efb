#include "platform/log/log.h"
#include "platform/net/http.h"
#include "platform/text/error_type_name.h"
#include "platform/trust/signature_fetch.h"
#include "update/settings/info_time.h"
#include "update/site/info_expiry.h"
#include "update/site/server_info.h"

namespace update {

std::uint64_t VerifyServerInfoSignature(const std::string& body, const std::string& minisig,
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
  return *signature.timestamp;
}

namespace {

// Accepts the signed info.txt or throws platform::SignatureError saying why not. Returns the
// signing time to store when it is newer than the stored one.
std::optional<std::uint64_t> AcceptSignedInfo(const std::string& body, const std::string& minisig,
                                              const platform::TrustedKeys& keys) {
  const std::uint64_t signedAt = VerifyServerInfoSignature(body, minisig, keys);
  platform::LogInfo("signature of info.txt accepted, signed at " +
                    platform::SignatureTimeText(signedAt));
  const std::optional<std::uint64_t> accepted = LoadInfoTime();
  if (accepted && signedAt == *accepted) return std::nullopt;
  return signedAt;
}

// A genuine info.txt past its "expires=" line: the operator no longer vouches for it.
class InfoExpiredError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void RequireNotExpired(const ServerInfoList& info) {
  const InfoExpiry expiry = ExpiryOf(info);
  const auto now = SecondsNow();
  if (!HasExpired(expiry, now)) return;
  // The player's clock is named too: one set wrong makes every info.txt look expired.
  throw InfoExpiredError(expiry.time
                             ? "info.txt expired at " + ExpiresText(*expiry.time) +
                                   " (this computer's clock says " + ExpiresText(now) + ")"
                             : "info.txt has an \"expires\" line that does not read as a time (\"" +
                                   info.Value(kExpiresName) + "\")");
}

bool SiteUnreachable(const std::exception& error) {
  const auto* http = dynamic_cast<const platform::HttpError*>(&error);
  if (http == nullptr) return false;
  // Refused, silent past the deadline, a name that does not resolve, a broken connection, or
  // a server that says it is failing: the site is down, not wrong. A 404 or a forged signature
  // is an answer, and is not taken for an outage.
  return http->TypeName() == platform::HttpErrorTypes::kNetwork ||
         (http->TypeName() == platform::HttpErrorTypes::kStatus && http->Status() >= 500 &&
          http->Status() <= 599);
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
    std::string signature;
    if (updateKeys) {
      signature = platform::FetchSignature(IdHttp, url, "info.txt");
      newInfoTime = AcceptSignedInfo(buffer.Data(), signature, updateKeys);
    }
    fetched.info.Load(buffer.Data());
    RequireNotExpired(fetched.info);
    WriteRealmList(fetched.info, clientPath);
    if (newInfoTime) SaveInfoTime(*newInfoTime);
    fetched.body = buffer.Data();
    fetched.signature = std::move(signature);
  } catch (const InfoExpiredError& error) {
    platform::LogError("server information " + platform::AddressForLog(url) +
                       " refused: " + error.what());
    fetched.info = {};
    fetched.failure = ServerInfoFailure{"ExpiredError", error.what(), false, true};
  } catch (const std::exception& error) {
    platform::LogError("server information " + platform::AddressForLog(url) +
                       " failed: " + platform::ErrorTypeName(error) + ": " + error.what());
    fetched.failure =
        ServerInfoFailure{platform::ErrorTypeName(error), error.what(), SiteUnreachable(error)};
  }
  return fetched;
}

}  // namespace update
