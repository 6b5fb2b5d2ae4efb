// The road the README walks a new operator down, from a key pair to a package and a test
// player, run as scripts/operator-road: the README's commands work as written, end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/shell_command_posix.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(OperatorRoadTest, FromAKeyPairToAPlayerReadyToUpdate) {
  if (!fs::exists(fs::path(VEYRMOOR_BINARY_DIR) / "veyrmoor-launcher")) {
    GTEST_SKIP() << "a build without the window has no launcher to package";
  }
  TempDir dir;
  const fs::path work = dir / "road";
  const ToolRun road =
      RunCommand(Quote(fs::path(VEYRMOOR_SOURCE_DIR) / "scripts/operator-road") + " " +
                 Quote(VEYRMOOR_BINARY_DIR) + " " + Quote(work) + " </dev/null");
  ASSERT_EQ(road.status, 0) << road.output;
  EXPECT_EQ(road.output.find("road password"), std::string::npos) << road.output;

  const std::string info = ReadFileBytes(work / "site/info.txt");
  EXPECT_NE(info.find("version=0.86.0\r\n"), std::string::npos) << info;
  EXPECT_NE(info.find("0.85.0=0.86.0\r\n"), std::string::npos) << info;
  EXPECT_NE(info.find("client_0_86_0.txt.sha256="), std::string::npos) << info;
  for (const char* file : {"patch_0_86_0.mpq", "info.txt.minisig", "client_0_86_0.txt", "News.html",
                           "update_0_86_0.html"}) {
    EXPECT_TRUE(fs::is_regular_file(work / "site" / file)) << file;
  }
  // The patch the two trees gave: the new loose file and the archive's new entry.
  const std::string script = ReadFileBytes(work / "patches/0.86.0/install_info.txt");
  EXPECT_NE(script.find("changes-0.86.0.txt"), std::string::npos) << script;
  EXPECT_NE(script.find("Interface\\Weapons.txt"), std::string::npos) << script;

  // The mirror named in info.txt got the release before the site named it, then info.txt.
  EXPECT_NE(info.find("mirror=http://127.0.0.1:"), std::string::npos) << info;
  EXPECT_EQ(ReadFileBytes(work / "mirror/patch_0_86_0.mpq"),
            ReadFileBytes(work / "site/patch_0_86_0.mpq"));
  EXPECT_EQ(ReadFileBytes(work / "mirror/info.txt"), info);
  EXPECT_NE(ReadFileBytes(work / "nginx/range-head").find("206 Partial Content"),
            std::string::npos);

  EXPECT_NE(ReadFileBytes(work / "package/veyrmoor.conf").find("site=http://127.0.0.1:"),
            std::string::npos);
  const std::string registry = ReadFileBytes(work / "player/registry.reg");
  EXPECT_NE(registry.find("\"version\"=\"0.85.0\""), std::string::npos) << registry;
  EXPECT_TRUE(fs::is_regular_file(work / "player/Games/Veyrmoor Client/Data/common.mpq"));
}

}  // namespace
