#include "update/controller/manual_download_address.h"

#include "update/site/site_address.h"

std::string ManualDownloadAddress(std::string_view scheme, std::string_view host,
                                  const std::string& nextVersion) {
  return std::string(scheme) + ":\\\\" + std::string(host) + "\\Veyrmoor\\patch_" +
         VersionTagOf(nextVersion) + ".mpq";
}
