// veyrmoor.conf may have been edited by hand, and the site address in it by anyone who
// packed the launcher: whatever the bytes, reading them either gives settings that hold
// together or an error naming a line of the file, never anything else.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "update/settings/launcher_config.h"
#include "update/site/site_address.h"

using namespace update;

namespace {

std::size_t LineCount(std::string_view text) {
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines + 1;
}

void CheckSite(const SiteAddress& site) {
  FUZZ_CHECK(site.scheme == "http" || site.scheme == "https");
  FUZZ_CHECK(!site.host.empty());
  FUZZ_CHECK(site.folder.starts_with('/') && site.folder.ends_with('/'));
  FUZZ_CHECK(site.Url().find_first_of("?# \\\r\n") == std::string::npos);
  // What the launcher appends file names to reads back as the same site.
  FUZZ_CHECK(ParseSiteAddress(site.Url()) == site);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    CheckSite(ParseSiteAddress(text));
  } catch (const std::invalid_argument&) {
  }

  UpdateConfig defaults;
  defaults.site = {"http", "built.in", "/Veyrmoor/"};
  try {
    const UpdateConfig config = ParseLauncherConfig(text, defaults, "veyrmoor.conf");
    CheckSite(config.site);
    if (!config.manualDownload.empty()) {
      FUZZ_CHECK(config.manualDownload.find_first_of(" \r\n\t") == std::string::npos);
    }
    // A news host goes to the news program as one argument and reads back the same.
    for (const std::string& host : config.newsHosts) {
      FUZZ_CHECK(!host.empty());
      FUZZ_CHECK(host.find_first_of(" \r\n\t?#@\\") == std::string::npos);
      FUZZ_CHECK(ParseNewsHost(host) == host);
    }
  } catch (const ConfigError& error) {
    FUZZ_CHECK(error.File() == "veyrmoor.conf");
    FUZZ_CHECK(error.Line() >= 1 && error.Line() <= LineCount(text));
  }
  return 0;
}
