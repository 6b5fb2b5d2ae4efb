// veyrmoor-patch as an operator runs it: real folders, real archives, the program's own
// output and exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/mpq_fixture_storm.h"
#include "support/temp_dir.h"

namespace {

struct ToolRun {
  int status;
  std::string output;
};

ToolRun RunTool(const std::string& arguments) {
  std::string command =
      std::string(VEYRMOOR_BINARY_DIR) + "/tools/veyrmoor-patch " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string output;
  std::array<char, 4096> buffer;
  std::size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    output.append(buffer.data(), got);
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

TEST(PatchToolTest, BuildPacksFolderWithBackslashNamesAndPassesCheck) {
  TempDir dir;
  std::filesystem::create_directories(dir / "patch/art/icons");
  WriteFileBytes(dir / "patch/install_info.txt",
                 "[file]\r\nart\\icons\\a.png=%client%\\a.png\r\n[reg]\r\nSOFTWARE\\X=V=1=5\r\n");
  WriteFileBytes(dir / "patch/art/icons/a.png", std::string("\x89PNG\0\1", 6));

  ToolRun build = RunTool("build " + Quote(dir / "patch") + " " + Quote(dir / "out.mpq"));
  EXPECT_EQ(build.status, 0) << build.output;
  EXPECT_NE(build.output.find("[1/2] art\\icons\\a.png"), std::string::npos) << build.output;
  EXPECT_EQ(ReadMpqFile(dir / "out.mpq", "art\\icons\\a.png"), std::string("\x89PNG\0\1", 6));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.mpq.building"));

  ToolRun check = RunTool("check " + Quote(dir / "out.mpq"));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("no problems found"), std::string::npos);
}

TEST(PatchToolTest, CheckFindsEveryProblemOfABrokenPatchWithLineNumbers) {
  TempDir dir;
  const char* script =
      "title line\r\n"                   // 1 before the first header
      "[File]\r\n"                       // 2 unknown header
      "a=b\r\n"                          // 3 skipped after it
      "[file] \r\n"                      // 4 unknown header (trailing blank)
      "[file]\r\n"                       // 5
      "missing.txt=%client%\\m.txt\r\n"  // 6 the archive lacks it
      "[update]\r\n"                     // 7
      "open\r\n"                         // 8 alone
      "art\\a.png=art\\a.png\r\n"        // 9 nothing open
      "x=\r\n"                           // 10 adds nothing
      "open=%client%\\Data\\g.mpq\r\n"   // 11
      "close\r\n"                        // 12 alone
      "[reg]\r\n"                        // 13
      "K=N=7=1\r\n"                      // 14 type outside 0..4
      "K=N=2=yes\r\n";                   // 15 not a boolean
  MakePatchArchive(dir / "broken.mpq", script, {{"art\\a.png", "png"}});

  ToolRun check = RunTool("check " + Quote(dir / "broken.mpq"));
  EXPECT_EQ(check.status, 1);
  for (const char* expected : {
           "install_info.txt:1: skipped: it stands before the first section header",
           "install_info.txt:2: \"[File]\" is not a section header",
           "install_info.txt:3: skipped: no section is current",
           "install_info.txt:4: \"[file] \" is not a section header",
           "install_info.txt:6: the patch lacks \"missing.txt\"",
           "install_info.txt:8: \"open\" alone does nothing",
           "install_info.txt:9: adds nothing: no archive is open",
           "install_info.txt:10: does nothing",
           "install_info.txt:12: \"close\" alone does nothing",
           "install_info.txt:14: type 7 writes nothing",
           "install_info.txt:15: data \"yes\" is not a boolean",
           "the last archive opened is never closed",
       }) {
    EXPECT_NE(check.output.find(expected), std::string::npos) << expected << "\n" << check.output;
  }
}

TEST(PatchToolTest, CheckReportsAMissingScript) {
  TempDir dir;
  MakeMpqArchive(dir / "noscript.mpq", {{"a.txt", "a"}});
  ToolRun check = RunTool("check " + Quote(dir / "noscript.mpq"));
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.output.find("has no install_info.txt"), std::string::npos) << check.output;
}

class SiteCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "site");
    WriteFileBytes(
        dir_ / "site/info.txt",
        "server=set realmlist 127.0.0.1\r\nversion=0.85.0\r\n0.83.0=0.84.0\r\n0.84.0=0.85.0\r\n");
    WriteFileBytes(dir_ / "site/News.html", "<p>news</p>");
    for (const char* tag : {"0_84_0", "0_85_0"}) {
      MakePatchArchive(dir_ / "site" / (std::string("patch_") + tag + ".mpq"),
                       "[reg]\r\nK=V=0=x\r\n", {});
      WriteFileBytes(dir_ / "site" / (std::string("update_") + tag + ".html"), "notes");
    }
  }
  ToolRun Check() { return RunTool("site-check " + Quote(dir_ / "site")); }
  TempDir dir_;
};

TEST_F(SiteCheckTest, PassesACompleteSite) {
  ToolRun check = Check();
  EXPECT_EQ(check.status, 0) << check.output;
}

TEST_F(SiteCheckTest, FindsABrokenChainAndMissingFiles) {
  struct Case {
    const char* info;
    const char* expected;
  } cases[] = {
      {"server=s\r\nversion=0.85.0\r\n0.83.0=0.84.0\r\n0.84.0=0.83.0\r\n", "runs in a circle"},
      {"server=s\r\nversion=0.85.0\r\n0.83.0=0.84.0\r\n", "stops at 0.84.0"},
      {"version=0.85.0\r\n0.84.0=0.85.0\r\n", "has no \"server\" line"},
      {"server=s\r\n0.84.0=0.85.0\r\n", "has no \"version\" line"},
      {"server=s\r\nversion=0.85.0\r\n0.84.0=0.85.0\r\nVERSION=0.86\r\n",
       "info.txt:4: \"VERSION\" was named"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir_ / "site/info.txt", c.info);
    ToolRun check = Check();
    EXPECT_EQ(check.status, 1) << c.info;
    EXPECT_NE(check.output.find(c.expected), std::string::npos) << c.expected << "\n"
                                                                << check.output;
  }
  WriteFileBytes(dir_ / "site/info.txt", "server=s\r\nversion=0.85.0\r\n0.84.0=0.85.0\r\n");
  std::filesystem::remove(dir_ / "site/patch_0_85_0.mpq");
  std::filesystem::remove(dir_ / "site/News.html");
  ToolRun check = Check();
  EXPECT_NE(check.output.find("patch_0_85_0.mpq: is missing"), std::string::npos) << check.output;
  EXPECT_NE(check.output.find("News.html: is missing"), std::string::npos) << check.output;
}

TEST(PatchToolTest, UsageErrorsExitWithTwo) {
  EXPECT_EQ(RunTool("").status, 2);
  EXPECT_EQ(RunTool("frobnicate").status, 2);
  EXPECT_EQ(RunTool("check").status, 2);
  ToolRun help = RunTool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("Usage: veyrmoor-patch"), std::string::npos);
}

}  // namespace
