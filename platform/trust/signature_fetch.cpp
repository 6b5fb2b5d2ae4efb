#include "platform/trust/signature_fetch.h"

#include "platform/trust/signature.h"

namespace platform {
namespace {

// The status error's message is the status line as sent: "HTTP/1.1 404 Not Found".
bool IsNotFound(const HttpError& error) {
  if (error.TypeName() != HttpErrorTypes::kStatus) return false;
  const std::string_view line = error.what();
  const auto blank = line.find(' ');
  if (blank == std::string_view::npos) return false;
  const std::string_view status = line.substr(blank + 1);
  return status == "404" || status.starts_with("404 ");
}

}  // namespace

// A minisign signature is a few hundred bytes, its trusted comment included.
constexpr std::size_t kSignatureLimit = 16 * 1024;

std::string FetchSignature(HttpClient& client, const std::string& fileUrl, std::string_view name) {
  MemorySink signature(kSignatureLimit);
  try {
    client.Get(fileUrl + ".minisig", signature);
  } catch (const HttpError& error) {
    if (IsNotFound(error)) {
      throw SignatureError("the signature of " + std::string(name) + " is missing");
    }
    throw;
  }
  // A damaged signature is refused now, before anything is fetched or installed on its word.
  CheckSignatureFormat(signature.Data(), name);
  return signature.Data();
}

}  // namespace platform
