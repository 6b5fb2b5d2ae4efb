// The address the download-failure box offers. It must carry the scheme the launcher itself
// uses: an https build that sent players to a plain http address would undo the point of it.
#include "update/controller/manual_download_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace update;

namespace {

TEST(ManualDownloadAddress, KeepsTheSchemeAndWritesBackslashes) {
  struct Case {
    std::string scheme;
    std::string host;
    std::string nextVersion;
    std::string address;
  };
  const std::vector<Case> cases = {
      {"http", "update.example.org", "0.84.0",
       "http:\\\\update.example.org\\Veyrmoor\\patch_0_84_0.mpq"},
      {"https", "update.example.org:8443", "0.84.0",
       "https:\\\\update.example.org:8443\\Veyrmoor\\patch_0_84_0.mpq"},
      // No next version: the tag is empty and the name closes at once.
      {"https", "update.example.org", "", "https:\\\\update.example.org\\Veyrmoor\\patch_.mpq"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ManualDownloadAddress(c.scheme, c.host, c.nextVersion), c.address);
  }
}

}  // namespace
