/*
 * Spells out a patch's address with backslashes; the overload without a folder wraps its parts in
 * a SiteAddress and hands them to the first.
 */
#include "update/controller/manual_download_address.h"

namespace update {

std::string ManualDownloadAddress(const SiteAddress& site, const std::string& nextVersion) {
  std::string folder = site.folder;
  // Works on a copy, so the caller's site keeps its forward slashes.
  for (char& c : folder) {
    if (c == '/') c = '\\';
  }
  return site.scheme + ":\\\\" + site.host + folder + "patch_" + VersionTagOf(nextVersion) + ".mpq";
}

std::string ManualDownloadAddress(std::string_view scheme, std::string_view host,
                                  const std::string& nextVersion) {
  return ManualDownloadAddress({std::string(scheme), std::string(host), "/Veyrmoor/"}, nextVersion);
}

}  // namespace update
