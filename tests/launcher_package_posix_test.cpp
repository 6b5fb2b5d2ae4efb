// veyrmoor-patch package, run as an operator runs it: the folder it makes is the launcher
// players get, so it must be complete and read back as the launcher reads it, and a package
// that cannot be right is not made at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/patch_tool_run.h"
#include "support/temp_dir.h"
#include "support/update_site.h"
#include "update/settings/launcher_config.h"

using namespace update;

namespace {

namespace fs = std::filesystem;

// The demo skin in the source tree. Tests copy it into their own temporary folder and damage the
// copies, so the original is read but not written.
const fs::path kSkin = fs::path(VEYRMOOR_SOURCE_DIR) / "demo" / "skin";

// Lists everything below a folder as paths relative to it, with forward slashes, so that one
// comparison with a literal list catches both a missing and an unexpected entry.
std::vector<std::string> Tree(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // A folder gets a trailing slash, which tells it from a file of the same name and makes an
    // empty folder show up in the list.
    names.push_back(fs::relative(entry.path(), folder).generic_string() +
                    (entry.is_directory() ? "/" : ""));
  }
  // Directory iteration has no set order. The sort compares bytes, so capitals come before small
  // letters: "Pictures/" and "Qt6Core.dll" stand ahead of "patches/", and an expected list must be
  // written in that order.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test a fresh folder with two key pairs, two program folders, a skin and a signed
// info.txt, plus a site that serves the same info.txt.
class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both pairs are valid, but only "operator" signs info.txt. "stranger" serves as a second
    // accepted key in one test and as the wrong key in the other.
    MakeMinisignKeys(dir_.Path(), "operator");
    MakeMinisignKeys(dir_.Path(), "stranger");
    // A Windows deployment folder: the programs, a Qt library, a plugin folder.
    fs::create_directories(dir_ / "deploy" / "platforms");
    WriteFileBytes(dir_ / "deploy" / "veyrmoor-launcher.exe", "MZ launcher");
    WriteFileBytes(dir_ / "deploy" / "veyrmoor-news.exe", "MZ news");
    WriteFileBytes(dir_ / "deploy" / "Qt6Core.dll", "MZ qt");
    WriteFileBytes(dir_ / "deploy" / "platforms" / "qwindows.dll", "MZ plugin");
    // A Linux build's programs.
    fs::create_directories(dir_ / "linux");
    // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
    // and the E of ELF is one.
    WriteFileBytes(dir_ / "linux" / "veyrmoor-launcher",
                   "\x7f"
                   "ELF launcher");
    fs::create_directories(dir_ / "skin");
    // The recursive option is what brings the skin's en folder along; without it only the files at
    // the top would be copied.
    fs::copy(kSkin, dir_ / "skin", fs::copy_options::recursive);
    const std::string info = "server=set realmlist 127.0.0.1\r\nversion=0.83.0\r\n";
    WriteFileBytes(dir_ / "info.txt", info);
    MinisignFile(dir_ / "operator.key", dir_ / "info.txt");
    site_.Put("info.txt", info);
    // The signature covers exact bytes, so the site must serve the very string that was written
    // and signed, line ends included.
    site_.Put("info.txt.minisig", ReadFileBytes(dir_ / "info.txt.minisig"));
  }

  // Builds the tool's arguments for an output folder inside the temporary one and this test's
  // loopback site. The options are appended as they are, and later cases leave out or change just
  // those.
  std::string Package(const std::string& out, const std::string& options) {
    return "package " + Quote(dir_ / out) + " --site http://" + site_.Host() + "/Veyrmoor/ " +
           options;
  }

  TempDir dir_;
  UpdateSiteServer site_;
};

TEST_F(PackageTest, MakesTheFolderPlayersGet) {
  // The news area's offline picture goes along with the others.
  fs::copy_file(dir_ / "skin" / "bcg.png", dir_ / "skin" / "news_offline.png");
  ToolRun run =
      RunTool(Package("windows", "--public-key " + Quote(dir_ / "operator.pub") + " --skin " +
                                     Quote(dir_ / "skin") + " --program " + Quote(dir_ / "deploy") +
                                     " --manual https://example.org/get --check-site"));
  // Stops here on failure, since the checks below read the folder this run should have made.
  ASSERT_EQ(run.status, 0) << run.output;
  // The whole tree is compared, so a stray file fails the test too. The empty patches/ and
  // veyrmoor.conf come from neither the skin nor the program folder: the tool adds them.
  EXPECT_EQ(Tree(dir_ / "windows"), (std::vector<std::string>{"Pictures/",
                                                              "Pictures/ActE.png",
                                                              "Pictures/ActNG.png",
                                                              "Pictures/ActU.png",
                                                              "Pictures/IndE.png",
                                                              "Pictures/IndNG.png",
                                                              "Pictures/IndU.png",
                                                              "Pictures/PressE.png",
                                                              "Pictures/PressNG.png",
                                                              "Pictures/PressU.png",
                                                              "Pictures/bcg.png",
                                                              "Pictures/en/",
                                                              "Pictures/en/ActE.png",
                                                              "Pictures/en/ActNG.png",
                                                              "Pictures/en/ActU.png",
                                                              "Pictures/en/IndE.png",
                                                              "Pictures/en/IndNG.png",
                                                              "Pictures/en/IndU.png",
                                                              "Pictures/en/PressE.png",
                                                              "Pictures/en/PressNG.png",
                                                              "Pictures/en/PressU.png",
                                                              "Pictures/news_offline.png",
                                                              "Qt6Core.dll",
                                                              "patches/",
                                                              "platforms/",
                                                              "platforms/qwindows.dll",
                                                              "veyrmoor-launcher.exe",
                                                              "veyrmoor-news.exe",
                                                              "veyrmoor.conf"}));
  // Reads the result with the launcher's own loader, starting from a default configuration, so a
  // file the tool writes but the launcher cannot read would fail here.
  const UpdateConfig config = LoadLauncherConfig(dir_ / "windows", UpdateConfig{});
  EXPECT_EQ(config.site.Url(), "http://" + site_.Host() + "/Veyrmoor/");
  ASSERT_EQ(config.keys.All().size(), 1u);
  EXPECT_EQ(config.manualDownload, "https://example.org/get");

  // Linux: the program beside a .desktop entry that a file manager starts in its folder.
  run = RunTool(Package("for-linux", "--public-key " + Quote(dir_ / "operator.pub") +
                                         " --public-key " + Quote(dir_ / "stranger.pub") +
                                         " --skin " + Quote(dir_ / "skin") + " --program " +
                                         Quote(dir_ / "linux")));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(fs::exists(dir_ / "for-linux" / "veyrmoor-launcher"));
  const fs::path entry = dir_ / "for-linux" / "veyrmoor-launcher.desktop";
  EXPECT_NE(ReadFileBytes(entry).find("exec ./veyrmoor-launcher"), std::string::npos);
  // The entry must carry the owner's execute bit as well as the right text.
  EXPECT_NE(fs::status(entry).permissions() & fs::perms::owner_exec, fs::perms::none);
  // Two --public-key options were given, and both must arrive in the configuration; the first
  // package had one of each.
  EXPECT_EQ(LoadLauncherConfig(dir_ / "for-linux", UpdateConfig{}).keys.All().size(), 2u);
}

TEST_F(PackageTest, MakesNothingWhenSomethingIsWrong) {
  // Keeps a whole copy of the picture before the skin's own is cut, to restore it from afterwards.
  fs::copy_file(dir_ / "skin" / "bcg.png", dir_ / "cut.png");
  WriteFileBytes(dir_ / "skin" / "bcg.png", ReadFileBytes(dir_ / "cut.png").substr(0, 200));
  fs::create_directories(dir_ / "broken-skin");
  // This copy is not recursive, so broken-skin has no en folder and its faults are all among the
  // top-level pictures.
  fs::copy(dir_ / "skin", dir_ / "broken-skin");
  fs::remove(dir_ / "broken-skin" / "IndE.png");
  // The skin must be whole again before language-skin is copied from it and before the cases use
  // it as the good one. Without overwrite_existing, copy_file would fail on the file already
  // there.
  fs::copy_file(dir_ / "cut.png", dir_ / "skin" / "bcg.png", fs::copy_options::overwrite_existing);
  // A name wrong only in letter case. This, and the two spellings of the offline picture below,
  // need a file system that tells case apart.
  fs::rename(dir_ / "broken-skin" / "ActU.png", dir_ / "broken-skin" / "actu.png");
  // The news area's offline picture is optional, but whole and under its own name.
  WriteFileBytes(dir_ / "broken-skin" / "news_offline.png",
                 ReadFileBytes(dir_ / "cut.png").substr(0, 200));
  fs::copy_file(dir_ / "cut.png", dir_ / "broken-skin" / "News_Offline.png");
  // English buttons beside the skin's own: only pictures the window loads, and whole.
  fs::copy(dir_ / "skin", dir_ / "language-skin", fs::copy_options::recursive);
  WriteFileBytes(dir_ / "language-skin" / "en" / "ActU.png", "not a picture");
  // A perfectly good picture under a name the window does not load, so only the name can be the
  // reason for refusal.
  fs::copy_file(dir_ / "skin" / "en" / "ActE.png", dir_ / "language-skin" / "en" / "Logo.png");

  // Valid skin and program options without a key, so each case can add its own key or none.
  const std::string good =
      " --skin " + Quote(dir_ / "skin") + " --program " + Quote(dir_ / "linux");
  const std::string key = " --public-key " + Quote(dir_ / "operator.pub");
  // Every text in said must appear in the output of a single run. The first case lists five, so
  // the tool has to report all the problems it finds and not stop at the first.
  struct Case {
    std::string options;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {key + " --skin " + Quote(dir_ / "broken-skin") + " --program " + Quote(dir_ / "linux"),
       {"bcg.png is cut short", "IndE.png is missing (the window loads it)",
        "actu.png must be named ActU.png", "/news_offline.png is cut short",
        "News_Offline.png must be named news_offline.png"}},
      {key + " --skin " + Quote(dir_ / "language-skin") + " --program " + Quote(dir_ / "linux"),
       {"en/ActU.png", "en/Logo.png is no picture the window loads"}},
      {" --public-key " + Quote(dir_ / "operator.key") + good, {"not a minisign public key"}},
      {good, {"--public-key is needed"}},
      {key + good + " --manual ftp://example.org/", {"http:// or https://"}},
      {key + " --skin " + Quote(dir_ / "skin") + " --program " + Quote(dir_.Path()),
       {"holds neither"}},
      // The site's info.txt is signed with the operator's key, not this one.
      {" --public-key " + Quote(dir_ / "stranger.pub") + good + " --check-site",
       {"was made with another key"}},
  };
  // The cases share one output name, which works because each must leave nothing behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const ToolRun run = RunTool(Package("out", c.options));
    EXPECT_EQ(run.status, 1) << run.output;
    for (const std::string& said : c.said) {
      EXPECT_NE(run.output.find(said), std::string::npos) << said << "\n" << run.output;
    }
    // Neither the finished folder nor its ".packaging" sibling may remain after a refusal.
    EXPECT_FALSE(fs::exists(dir_ / "out"));
    EXPECT_FALSE(fs::exists(dir_ / "out.packaging"));
  }
  // A site address that does not read.
  const ToolRun run =
      RunTool("package " + Quote(dir_ / "out") + " --site http://a:99999/" + key + good);
  // The command is spelled out here because Package() would put in the working site address. Port
  // 99999 is above the highest possible, 65535, and the message must name the option together with
  // the value given.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("--site http://a:99999/: the port"), std::string::npos) << run.output;
}

}  // namespace
