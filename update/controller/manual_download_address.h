#pragma once
// The address the download-failure box offers for fetching a patch by hand.
#include <string>
#include <string_view>

#include "update/site/site_address.h"

namespace update {

// scheme + ":\\" + host + folder + "patch_" + VersionTag + ".mpq", every "/" written as "\":
// backslashes, the way the player types it into Explorer, and the same scheme as every
// request of the launcher, so an https site never sends the player to a plain http address.
std::string ManualDownloadAddress(const SiteAddress& site, const std::string& nextVersion);
// The same for the folder "/Veyrmoor/".
std::string ManualDownloadAddress(std::string_view scheme, std::string_view host,
                                  const std::string& nextVersion);

}  // namespace update
