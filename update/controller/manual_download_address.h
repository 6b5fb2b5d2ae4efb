#pragma once
// The address the download-failure box offers for fetching a patch by hand.
#include <string>
#include <string_view>

// scheme + ":\\" + host + "\Veyrmoor\patch_" + VersionTag + ".mpq": backslashes, the way the
// player types it into Explorer, and the same scheme as every request of the launcher, so an
// https build never sends the player to a plain http address.
std::string ManualDownloadAddress(std::string_view scheme, std::string_view host,
                                  const std::string& nextVersion);
