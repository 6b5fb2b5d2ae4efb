#include "update/site/site_address.h"

#include <cstdlib>

std::string VersionTagOf(const std::string& version) {
  std::string tag = version;
  for (char& c : tag) {
    if (c == '.') c = '_';
  }
  return tag;
}

std::string PatchFileOf(const std::string& version) {
  return "patches\\patch_" + VersionTagOf(version) + ".mpq";
}

std::string UpdateHost() {
  if (const char* host = std::getenv("VEYRMOOR_UPDATE_HOST"); host != nullptr && *host != '\0') {
    return host;
  }
  return VEYRMOOR_UPDATE_HOST;
}

std::string UpdateScheme() { return VEYRMOOR_UPDATE_SCHEME; }

std::string UpdateSite() { return UpdateScheme() + "://" + UpdateHost() + "/Veyrmoor/"; }
