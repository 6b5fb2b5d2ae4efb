#include "ui/news/news_link.h"

#include <optional>
#include <string>

namespace ui {

namespace {

struct WebAddress {
  std::string scheme;  // "http" or "https"
  std::string host;    // in lower case; an IPv6 address keeps its brackets
  int port = 0;        // the scheme's own when the address names none
  std::string path;    // as written, "/" when empty
  bool userInfo = false;
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = Lower(c);
  return lowered;
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Only http(s) addresses, read strictly: whatever a browser engine might read otherwise (a
// backslash, a space, a character beyond ASCII, an odd port) makes it no address at all.
// webSockets: ws and wss addresses are read too, as http and https.
std::optional<WebAddress> ParseWebAddress(std::string_view text, bool webSockets = false) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f || c == '\\') return std::nullopt;
  }
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !IsAlpha(text[0])) return std::nullopt;
  WebAddress address;
  address.scheme = Lowered(text.substr(0, colon));
  if (webSockets && address.scheme == "ws") address.scheme = "http";
  if (webSockets && address.scheme == "wss") address.scheme = "https";
  if (address.scheme != "http" && address.scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);

  const std::size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    address.userInfo = true;
    authority.remove_prefix(at + 1);
  }
  std::string_view host;
  std::string_view port;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after[0] != ':') return std::nullopt;
    if (!after.empty()) port = after.substr(1);
  } else {
    const std::size_t portColon = authority.find(':');
    host = authority.substr(0, portColon);
    if (portColon != std::string_view::npos) port = authority.substr(portColon + 1);
  }
  if (host.empty()) return std::nullopt;
  if (host[0] == '[') {
    for (const char c : host.substr(1, host.size() - 2)) {
      const char lower = Lower(c);
      if (!IsDigit(c) && !(lower >= 'a' && lower <= 'f') && c != ':' && c != '.') {
        return std::nullopt;
      }
    }
  } else if (host.find_first_of("%[]") != std::string_view::npos) {
    return std::nullopt;
  }
  address.host = Lowered(host);
  address.port = address.scheme == "https" ? 443 : 80;
  if (!port.empty()) {
    if (port.size() > 5) return std::nullopt;
    int number = 0;
    for (const char c : port) {
      if (!IsDigit(c)) return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number == 0 || number > 65535) return std::nullopt;
    address.port = number;
  }
  address.path = std::string(rest.substr(0, rest.find_first_of("?#")));
  if (address.path.empty()) address.path = "/";
  return address;
}

// Whether a server could read path as leaving the folder it starts in: a "." or ".." step,
// also written as "%2e", or an encoded slash or backslash that some servers take for a step.
bool PathStaysPut(std::string_view path) {
  const std::string lowered = Lowered(path);
  if (lowered.find("%2f") != std::string::npos || lowered.find("%5c") != std::string::npos) {
    return false;
  }
  std::size_t start = 0;
  while (start <= lowered.size()) {
    std::size_t end = lowered.find('/', start);
    if (end == std::string::npos) end = lowered.size();
    std::string step = lowered.substr(start, end - start);
    for (std::size_t found; (found = step.find("%2e")) != std::string::npos;) {
      step.replace(found, 3, ".");
    }
    if (step == "." || step == "..") return false;
    start = end + 1;
  }
  return true;
}

bool SameOrigin(const WebAddress& a, const WebAddress& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

// A news_host= entry: "host" stands for the host over http and https at their own ports.
bool NamedHostAllows(std::string_view named, const WebAddress& resource) {
  if (named.find("://") != std::string_view::npos) {
    const std::optional<WebAddress> origin = ParseWebAddress(named);
    return origin && !origin->userInfo && SameOrigin(*origin, resource);
  }
  for (const char* scheme : {"http", "https"}) {
    const std::optional<WebAddress> origin =
        ParseWebAddress(std::string(scheme) + "://" + std::string(named) + "/");
    if (origin && !origin->userInfo && SameOrigin(*origin, resource)) return true;
  }
  return false;
}

}  // namespace

bool ResourceAllowed(std::string_view site, const std::vector<std::string>& newsHosts,
                     std::string_view resource) {
  const std::optional<WebAddress> target = ParseWebAddress(resource, true);
  // A resource whose address names a user sends it to the server; the site's pages need none.
  if (!target || target->userInfo) return false;
  if (const std::optional<WebAddress> home = ParseWebAddress(site);
      home && SameOrigin(*home, *target)) {
    return true;
  }
  for (const std::string& named : newsHosts) {
    if (NamedHostAllows(named, *target)) return true;
  }
  return false;
}

LinkAction DecideLink(std::string_view site, std::string_view link) {
  const std::optional<WebAddress> target = ParseWebAddress(link);
  if (!target) return LinkAction::Refuse;
  const std::optional<WebAddress> home = ParseWebAddress(site);
  if (!home) return LinkAction::OpenInBrowser;
  const std::string folder = home->path.substr(0, home->path.rfind('/') + 1);
  const bool sameSite = target->scheme == home->scheme && target->host == home->host &&
                        target->port == home->port && !target->userInfo;
  if (sameSite && target->path.compare(0, folder.size(), folder) == 0 &&
      PathStaysPut(target->path)) {
    return LinkAction::OpenInNewsArea;
  }
  return LinkAction::OpenInBrowser;
}

}  // namespace ui
