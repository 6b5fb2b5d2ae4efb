#pragma once
// The operator publishes each signed file's signature beside it on the update site, under the
// file's name with ".minisig" appended.
#include <string>
#include <string_view>

#include "platform/net/http.h"

namespace platform {

// GETs fileUrl + ".minisig" into memory. A site that answers 404 has not signed the file: that
// throws SignatureError ("the signature of <name> is missing"), so the player is told about
// the signature rather than about a page that is not there. Every other failure is the
// HttpError of the transfer. A body that is not a minisign signature at all throws
// SignatureError ("... is malformed: ...") at once.
std::string FetchSignature(HttpClient& client, const std::string& fileUrl, std::string_view name);

}  // namespace platform
