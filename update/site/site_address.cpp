/*
 * Derives patch file names from versions, and splits a site address into checked parts.
 * ParseSiteAddress cuts the text into scheme, authority and folder and passes the pieces to
 * checkers that return nothing and report by throwing through Refuse, so a SiteAddress comes back
 * only when all of them passed. The build's own site takes another path: BuiltInSite supplies it,
 * WithHostOverride may change its host, and the Update functions work it out anew at each call.
 */
#include "update/site/site_address.h"

#include <cstdlib>
#include <stdexcept>

namespace update {

namespace {

// Plain ASCII ranges, since the <cctype> functions depend on the locale and are undefined for
// negative char values.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Never returns, so code after a call can rely on the refused case being ruled out, as
// ParseSiteAddress does when it uses schemeEnd and close as positions.
[[noreturn]] void Refuse(const std::string& why) { throw std::invalid_argument(why); }

// A host name or IPv4 address: labels of letters, digits and "-", joined by single dots.
void CheckHostName(std::string_view name) {
  if (name.empty()) Refuse("the address has no host");
  if (name.size() > 253) Refuse("the host name is longer than 253 characters");
  std::size_t label = 0;
  // Runs one step past the last character, so that the end closes a label just as a dot does. Both
  // "a..b" and "a." meet a label of length 0 and are refused.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '.') {
      if (label == 0) Refuse("the host name has an empty part between dots");
      // The label has at least one character here, so i is at least 1.
      if (name[i - 1] == '-') Refuse("a part of the host name ends with \"-\"");
      label = 0;
      continue;
    }
    const char c = name[i];
    if (!IsAsciiLetter(c) && !IsDigit(c) && c != '-') {
      Refuse("the host name holds a character other than letters, digits, \"-\" and \".\"");
    }
    if (label == 0 && c == '-') Refuse("a part of the host name begins with \"-\"");
    ++label;
  }
}

// Looks at the characters only; how the groups are arranged is not judged here.
void CheckIpv6(std::string_view address) {
  if (address.empty()) Refuse("the IPv6 address in brackets is empty");
  for (char c : address) {
    if (!IsHexDigit(c) && c != ':' && c != '.') {
      Refuse(
          "the IPv6 address in brackets holds a character other than hexadecimal digits, "
          "\":\" and \".\"");
    }
  }
}

void CheckPort(std::string_view port) {
  if (port.empty()) Refuse("the port after \":\" is missing");
  // Five digits keep value at 99999 or below, so the sum cannot overflow and the range can wait
  // until after the loop. Leading zeros count towards the five: "00080" passes as 80.
  if (port.size() > 5) Refuse("the port is not a number from 1 to 65535");
  unsigned value = 0;
  for (char c : port) {
    if (!IsDigit(c)) Refuse("the port is not a number from 1 to 65535");
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) Refuse("the port is not a number from 1 to 65535");
}

// Path characters that need no quoting (RFC 3986's pchar and "/"), and %XX escapes.
void CheckFolder(std::string_view folder) {
  static constexpr std::string_view kPlain = "-._~!$&'()*+,;=:@/";
  for (std::size_t i = 0; i < folder.size(); ++i) {
    const char c = folder[i];
    if (c == '%') {
      // The length is tested first, so an escape cut short, such as "/%4", is refused before a
      // digit past the end is read.
      if (i + 2 >= folder.size() || !IsHexDigit(folder[i + 1]) || !IsHexDigit(folder[i + 2])) {
        Refuse("a \"%\" in the folder is not followed by two hexadecimal digits");
      }
      // Together with the loop's own step this moves to the character after the escape.
      i += 2;
    } else if (c == '?' || c == '#') {
      Refuse("the address has a query or fragment (\"?\" or \"#\"); the site is a folder");
    } else if (!IsAsciiLetter(c) && !IsDigit(c) && kPlain.find(c) == std::string_view::npos) {
      Refuse(
          "the folder holds a character that must be written as %XX (a space, a backslash, "
          "a letter outside ASCII, ...)");
    }
  }
  if (folder.find("//") != std::string_view::npos) Refuse("the folder has an empty part (\"//\")");
}

}  // namespace

std::string VersionTagOf(const std::string& version) {
  std::string tag = version;
  for (char& c : tag) {
    if (c == '.') c = '_';
  }
  return tag;
}

std::string PatchFileNameOf(const std::string& version) {
  return "patch_" + VersionTagOf(version) + ".mpq";
}

std::string PatchFileOf(const std::string& version) {
  return "patches\\" + PatchFileNameOf(version);
}

SiteAddress ParseSiteAddress(std::string_view text) {
  const std::size_t schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos) {
    Refuse("not an address of the form http://host/folder/ or https://host/folder/");
  }
  SiteAddress site;
  site.scheme = Lower(text.substr(0, schemeEnd));
  if (site.scheme != "http" && site.scheme != "https") {
    Refuse("the scheme must be http or https");
  }
  std::string_view rest = text.substr(schemeEnd + 3);
  const std::size_t authorityEnd = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authorityEnd);
  // With nothing after the authority, substr would throw std::out_of_range, hence the empty view.
  std::string_view folder =
      authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
  // Tested before the port is split off, because the colon in "user:pw@h" would otherwise be taken
  // for the port's.
  if (authority.find('@') != std::string_view::npos) {
    Refuse("the address holds a user name or password (\"@\"); the launcher sends none");
  }
  std::string_view port;
  bool hasPort = false;
  // An IPv6 address has colons of its own, so the port is looked for only after the "]".
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) Refuse("the IPv6 address has no closing \"]\"");
    CheckIpv6(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') Refuse("only a port may follow the IPv6 address");
      hasPort = true;
      port = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    CheckHostName(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      hasPort = true;
      port = authority.substr(colon + 1);
    }
  }
  // The flag tells "h:" from "h": port is empty in both, but only the first is refused.
  if (hasPort) CheckPort(port);
  if (folder.empty()) folder = "/";
  CheckFolder(folder);
  // The port and brackets stay in host, since Url() puts it straight after "://".
  site.host = std::string(authority);
  site.folder = std::string(folder);
  if (site.folder.back() != '/') site.folder += '/';
  return site;
}

SiteAddress BuiltInSite() { return {VEYRMOOR_UPDATE_SCHEME, VEYRMOOR_UPDATE_HOST, "/Veyrmoor/"}; }

SiteAddress WithHostOverride(SiteAddress site) {
  // An empty variable counts as unset. The value replaces the port along with the host, as both
  // live in one field.
  if (const char* host = std::getenv("VEYRMOOR_UPDATE_HOST"); host != nullptr && *host != '\0') {
    site.host = host;
  }
  return site;
}

std::string UpdateHost() { return WithHostOverride(BuiltInSite()).host; }

std::string UpdateScheme() { return BuiltInSite().scheme; }

std::string UpdateSite() { return WithHostOverride(BuiltInSite()).Url(); }

}  // namespace update
