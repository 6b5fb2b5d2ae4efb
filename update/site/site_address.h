#pragma once
// Where the launcher's files are: on the update site and on disk, derived from a version at
// each use rather than stored.
#include <string>
#include <string_view>

namespace update {

std::string VersionTagOf(const std::string& version);     // every "." becomes "_"
std::string PatchFileNameOf(const std::string& version);  // "patch_<tag>.mpq"
std::string PatchFileOf(const std::string& version);      // "patches\patch_<tag>.mpq"

// The update site's folder: everything is fetched from Url() + a file name.
struct SiteAddress {
  std::string scheme;  // "http" or "https"
  std::string host;    // "updates.example.org", "127.0.0.1:8080", "[::1]:8080"
  std::string folder;  // "/Veyrmoor/": begins and ends with "/"
  std::string Url() const { return scheme + "://" + host + folder; }
  bool operator==(const SiteAddress&) const = default;
};

// Reads "scheme://host[:port][/folder/]": the scheme http or https (any letter case, kept
// lower), a host name, IPv4 address or bracketed IPv6 address, a port from 1 to 65535, and a
// folder of plain path characters (a missing final "/" is added; none at all is the root).
// User names, passwords, queries and fragments are refused: the launcher appends file names
// to the address. Throws std::invalid_argument saying what is wrong.
SiteAddress ParseSiteAddress(std::string_view text);

// The build's site: VEYRMOOR_UPDATE_SCHEME, VEYRMOOR_UPDATE_HOST and "/Veyrmoor/".
SiteAddress BuiltInSite();
// The site with its host replaced by the environment variable VEYRMOOR_UPDATE_HOST when that
// is set (tests, demos and staging point an installed launcher at another server that way).
SiteAddress WithHostOverride(SiteAddress site);

// The build's site with the override: "http://" + host + "/Veyrmoor/". The launcher itself
// takes its site from veyrmoor.conf (LoadLauncherConfig), where the build's is the default;
// these are what tests and demos that have no configuration point at.
std::string UpdateHost();
std::string UpdateScheme();
std::string UpdateSite();

}  // namespace update
