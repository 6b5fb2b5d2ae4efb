#pragma once
// The server information, "info.txt" on the update site, fetched once at every start. Its
// name=value lines steer every client: "server" is the realm list's whole content, "version"
// the newest client version, and one line per version names the version its patch brings.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/trust/signature.h"

namespace platform {
class HttpClient;
}

namespace update {

class ServerInfoList {
 public:
  // Replaces the list with the lines of body (the text ends at its first NUL; CR LF, LF and
  // CR end lines; nothing is trimmed).
  void Load(std::string_view body);

  // The value of the first line whose name (the text before its first "=") equals name
  // ignoring letter case; empty when no line matches.
  std::string Value(std::string_view name) const;
  // The same lookup, telling a missing line from an empty value.
  std::optional<std::string> Find(std::string_view name) const;
  // The values of every line of that name, in the file's order: for names that list things
  // ("mirror"), where each line adds one.
  std::vector<std::string> Values(std::string_view name) const;

  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// ClientPath + "/Veyrmoor Client/realmlist.wtf", as the launcher writes it.
std::string RealmListPath(const std::string& clientPath);

// Replaces the realm list with exactly the bytes of the "server" value. A failure throws
// platform::FileError and leaves the old file as it was.
void WriteRealmList(const ServerInfoList& ServerInfo, const std::string& clientPath);

// What the start-up's fetch brought: the list, and why it failed when it did, for the
// controller to tell the player.
struct ServerInfoFailure {
  std::string typeName;  // platform::ErrorTypeName of the error: "HttpStatusError", ...
  std::string message;
  // The site could not be reached at all (no connection, no answer by the deadline, a 5xx),
  // rather than answering something the launcher refuses.
  bool siteUnreachable = false;
  // A genuine info.txt past its "expires=" line (update/site/info_expiry.h): taken as not
  // received, like an outage.
  bool expired = false;
  bool operator==(const ServerInfoFailure&) const = default;
};
struct FetchedServerInfo {
  ServerInfoList info;
  std::optional<ServerInfoFailure> failure;  // nothing: fetched, and the realm list written
  // The accepted file as it came, and its signature (empty without keys): what the launcher
  // keeps for a day the site is down. Empty after a failure.
  std::string body;
  std::string signature;
};

// Verifies the signature of an info.txt: made with one of keys, naming "file:info.txt", with a
// timestamp not older than the newest info.txt accepted. Returns the signing time; throws
// platform::SignatureError saying why not.
std::uint64_t VerifyServerInfoSignature(const std::string& body, const std::string& minisig,
                                        const platform::TrustedKeys& keys);

// The start-up step: fetches url (the configured site's folder + "info.txt") and writes the realm
// list. A failure is returned, not thrown; the list is then empty, unless only the realm list could
// not be written. With updateKeys, url + ".minisig" is fetched as well and the file is used only
// when it verifies with one of them, its trusted comment names "file:info.txt" and its "timestamp:"
// is not older than that of the last info.txt accepted (update/settings/info_time.h, stored here
// once the file is in use); anything else is a failed fetch (type "SignatureError"), the realm list
// untouched. A file past its "expires=" line is a failed fetch as well (type "ExpiredError",
// `expired`), the realm list untouched. A failure to store the time is reported like a realm
// list that could not be written.
FetchedServerInfo FetchServerInfo(platform::HttpClient& IdHttp, const std::string& url,
                                  const std::string& clientPath,
                                  const platform::TrustedKeys& updateKeys);

}  // namespace update
