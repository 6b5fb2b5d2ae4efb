// veyrmoor-patch publish-client on a copy of the demo site, with real minisign keys: the list
// the launcher reads, each content once under files/, the list's lines in the signed info.txt;
// a publication that fails leaves the site as it was; site-check finds what players' repair
// would refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "platform/trust/sha256.h"
#include "platform/trust/signature.h"
#include "support/loopback_server.h"
#include "support/patch_tool_run.h"
#include "support/temp_dir.h"
#include "update/repair/client_list.h"

using namespace update;

namespace {

namespace fs = std::filesystem;

bool Has(const std::string& output, const std::string& expected) {
  return output.find(expected) != std::string::npos;
}

// Hex text of the digest, in the form used for the names under files/ and in the lists.
std::string Sha256Text(const std::string& bytes) {
  platform::Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return platform::HexText(hash.Final());
}

// Each test gets a fresh signed site and a client folder that mixes files to be published with
// files that must stay out. The tests change both freely, as everything lies in the temporary
// folder.
class PublishClientTest : public ::testing::Test {
 public:
  // Done here and not in a constructor because the ASSERT macros need a function returning void. A
  // fatal failure here also keeps the test body from running on a half-made demo.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MakeSignedDemo(dir_.Path()));
    // The demo's client (the folder %client% stands for) with what players' clients hold.
    Put("Veyrmoor Client/Data/Данные.txt", "the same bytes");
    // Equal bytes under a second name: the list must name both files, while files/ holds the
    // content once.
    Put("Veyrmoor Client/Data/copy.txt", "the same bytes");
    // The pattern for the WTF folder ignores case but must not take a file whose name merely
    // begins that way.
    Put("Veyrmoor Client/Data/WTF.txt", "not a folder named WTF");
    // No pattern given to the tool names the realm lists. They are left out by the tool itself, at
    // any depth and in any case, as the next file shows.
    Put("Veyrmoor Client/realmlist.wtf", "set realmlist 127.0.0.1");
    Put("Veyrmoor Client/Data/RealmList.WTF", "another");
    Put("Veyrmoor Client/WTF/Account/PLAYER/config-cache.wtf", "settings");
    Put("Veyrmoor Client/Screenshots/shot.jpg", "a picture");
    Put("Veyrmoor Client/Screenshots/notes.txt", "kept: only pictures are left out");
    Put("Veyrmoor Client/Cache/WDB/creatures.wdb", "cached");
    Put("Veyrmoor Client/Data/Cache/kept.txt", "kept: the pattern starts at the top");
    // One of the launcher's own records, which must stay out of the list without a pattern too.
    Put("veyrmoor-install/install.lock", "");
    // The link must be reported and skipped. Following it would publish a file from outside the
    // client.
    fs::create_symlink("/etc/passwd", Client() / "Veyrmoor Client/passwords");
  }

  fs::path Site() const { return dir_ / "demo/site"; }
  // The folder above "Veyrmoor Client", so the paths in the list begin with that name.
  fs::path Client() const { return dir_ / "demo/Games"; }
  void Put(const std::string& path, const std::string& bytes) const {
    fs::create_directories((Client() / path).parent_path());
    WriteFileBytes(Client() / path, bytes);
  }
  // The patterns stand in single quotes so that the shell passes on their stars and backslashes.
  // They cover both kinds of slash, a case that differs from the folder's, and a leading backslash
  // that ties a pattern to the top. The public key is the operator's whatever key signs, so
  // another key gives a signature that the tool must refuse.
  ToolRun Publish(const std::string& version = "0.85.0", const std::string& key = "operator") {
    return RunTool(std::string("publish-client --exclude 'wtf\\*' --exclude 'Screenshots/*.jp?' ") +
                   "--exclude '\\Veyrmoor Client\\cache\\*' " + Quote(Site()) + " " +
                   Quote(Client()) + " " + version + " --key " + Quote(dir_ / (key + ".key")) +
                   " --public-key " + Quote(dir_ / "operator.pub"));
  }
  ToolRun SiteCheck(const std::string& options = "") {
    return RunTool("site-check --public-key " + Quote(dir_ / "operator.pub") + " " + options + " " +
                   Quote(Site()));
  }
  // The list's line for a file of the client.
  std::string Line(const std::string& listPath, const std::string& clientPath,
                   const char* kind = "file") const {
    // The file is read at the time of the call, so the line describes the client as it is then,
    // not as it was published. The two paths name one file: the list's in code page 1251 with
    // backslashes, the client's as it is on disk.
    const std::string bytes = ReadFileBytes(Client() / clientPath);
    return std::string(kind) + " " + Sha256Text(bytes) + " " + std::to_string(bytes.size()) + " " +
           listPath + "\r\n";
  }
  // The demo's game archive holds one file, listed by its content as read back.
  static std::string Banner() {
    // Read from the source tree and not from the archive, so the expected bytes do not depend on
    // the code that unpacks them.
    return ReadFileBytes(fs::path(VEYRMOOR_SOURCE_DIR) /
                         "demo/client/game-archive/Interface/Banner.txt");
  }

  TempDir dir_;
};

TEST_F(PublishClientTest, ListsTheClientAndStoresEachContentOnce) {
  // Kept so that the lines already there can be compared byte for byte after each publication.
  const std::string infoBefore = ReadFileBytes(Site() / "info.txt");
  ToolRun publish = Publish();
  ASSERT_EQ(publish.status, 0) << publish.output;
  EXPECT_TRUE(Has(publish.output, "passwords is a symbolic link; not followed")) << publish.output;

  // Sorted by the bytes of the path in code page 1251 ("Данные" is C4 E0 ED ED FB E5), without
  // realm lists, the launcher's records, links and what the patterns leave out.
  const std::string list = ReadFileBytes(Site() / "client_0_85_0.txt");
  // In byte order capitals come before small letters, so "WTF.txt" precedes "common.mpq" and
  // "Screenshots" precedes "launcher.exe"; the Cyrillic name, from C4 on, ends its folder. The
  // "in" line is not sorted among the files but follows the archive it belongs to.
  EXPECT_EQ(
      list,
      "veyrmoor-client-list 2\r\n" +
          Line("Veyrmoor Client\\Data\\Cache\\kept.txt", "Veyrmoor Client/Data/Cache/kept.txt") +
          Line("Veyrmoor Client\\Data\\WTF.txt", "Veyrmoor Client/Data/WTF.txt") +
          Line("Veyrmoor Client\\Data\\common.mpq", "Veyrmoor Client/Data/common.mpq", "archive") +
          "in " + Sha256Text(Banner()) + " " + std::to_string(Banner().size()) +
          " Interface\\Banner.txt\r\n" +
          Line("Veyrmoor Client\\Data\\copy.txt", "Veyrmoor Client/Data/copy.txt") +
          Line("Veyrmoor Client\\Data\\\xc4\xe0\xed\xed\xfb\xe5.txt",
               "Veyrmoor Client/Data/Данные.txt") +
          Line("Veyrmoor Client\\Screenshots\\notes.txt", "Veyrmoor Client/Screenshots/notes.txt") +
          Line("Veyrmoor Client\\launcher.exe", "Veyrmoor Client/launcher.exe"));
  const std::vector<ClientFile> files = ParseClientList(list);
  // Seven files from nine lines: the header is no file, and the "in" line becomes a member of
  // common.mpq.
  ASSERT_EQ(files.size(), 7u);

  // One file per content, holding exactly it; the two equal files share one; the archive's
  // file is there on its own, for players to add again.
  std::set<std::string> contents;
  for (const ClientFile& file : files) {
    const std::string address = ClientFileAddress(file.sha256);
    contents.insert(address);
    EXPECT_EQ(Sha256Text(ReadFileBytes(Site() / address)), platform::HexText(file.sha256));
  }
  // Seven files make six contents, since copy.txt and the Cyrillic file are equal. The banner
  // inside the archive is not in this set, so the folder holds seven.
  EXPECT_EQ(contents.size(), 6u);
  EXPECT_EQ(ReadFileBytes(Site() / ("files/" + Sha256Text(Banner()))), Banner());
  EXPECT_EQ(FileNamesIn(Site() / "files").size(), 7u);

  // info.txt: every byte as it was, the list's two lines appended, signed for players.
  EXPECT_EQ(ReadFileBytes(Site() / "info.txt"),
            infoBefore + "client_0_85_0.txt.size=" + std::to_string(list.size()) +
                "\r\nclient_0_85_0.txt.sha256=" + Sha256Text(list) + "\r\n");
  const platform::PublicKey key = platform::ParsePublicKey(ReadFileBytes(dir_ / "operator.pub"));
  // Throws if the signature does not fit the bytes, the key or the name, so players would accept
  // the new info.txt.
  EXPECT_NO_THROW(platform::VerifyFile(
      Site() / "info.txt", ReadFileBytes(Site() / "info.txt.minisig"), key, "info.txt"));
  // Working files of the tool carry ".publish" in their names, and none may remain after a
  // success.
  for (const auto& entry : fs::directory_iterator(Site())) {
    EXPECT_FALSE(Has(entry.path().filename().string(), ".publish")) << entry.path();
  }
  ToolRun check = SiteCheck();
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_TRUE(Has(check.output, "no problems found")) << check.output;

  // The next version changes one file: one new content, the others kept as they were (not even
  // written again), both lists stated.
  const auto before = FolderSnapshot(Site() / "files");
  // Comparing bytes would not notice a file written again with the same content; its time of last
  // change does.
  const auto written = fs::last_write_time(Site() / *contents.begin());
  // The old content stays in use by the Cyrillic file, so this adds a content and makes none
  // superfluous.
  Put("Veyrmoor Client/Data/copy.txt", "new bytes");
  publish = Publish("0.86.0");
  ASSERT_EQ(publish.status, 0) << publish.output;
  auto after = FolderSnapshot(Site() / "files");
  // Only the new bytes of copy.txt are added. The archive and its member are unchanged and must
  // not be stored again.
  EXPECT_EQ(after.size(), before.size() + 1);
  for (const auto& [name, bytes] : before) EXPECT_EQ(after[name], bytes) << name;
  EXPECT_EQ(fs::last_write_time(Site() / *contents.begin()), written);
  const std::string next = ReadFileBytes(Site() / "client_0_86_0.txt");
  EXPECT_TRUE(Has(next, Line("Veyrmoor Client\\Data\\copy.txt", "Veyrmoor Client/Data/copy.txt")));
  const std::string lines85 = "client_0_85_0.txt.size=" + std::to_string(list.size()) +
                              "\r\nclient_0_85_0.txt.sha256=" + Sha256Text(list) + "\r\n";
  const std::string lines86 = "client_0_86_0.txt.size=" + std::to_string(next.size()) +
                              "\r\nclient_0_86_0.txt.sha256=" + Sha256Text(next) + "\r\n";
  EXPECT_EQ(ReadFileBytes(Site() / "info.txt"), infoBefore + lines85 + lines86);
  check = SiteCheck();
  // A list for a version that info.txt does not name gets a warning only, and the check still
  // succeeds.
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_TRUE(Has(check.output, "client_0_86_0.txt: warning: belongs to no version info.txt names"))
      << check.output;

  // Published again, a version's lines are replaced, never doubled.
  ASSERT_EQ(Publish("0.85.0").status, 0);
  // The list does not state the version it is for, so publishing the same client as 0.85.0 gives
  // the very bytes of the 0.86.0 list.
  EXPECT_EQ(ReadFileBytes(Site() / "client_0_85_0.txt"), next);
  // The old lines of 0.85.0 are taken out and the new ones go to the end, so they now stand after
  // those of 0.86.0.
  EXPECT_EQ(ReadFileBytes(Site() / "info.txt"),
            infoBefore + lines86 + "client_0_85_0.txt.size=" + std::to_string(next.size()) +
                "\r\nclient_0_85_0.txt.sha256=" + Sha256Text(next) + "\r\n");
  EXPECT_EQ(FolderSnapshot(Site() / "files"), after);
}

// release --client: the step and the client of the new version in one run, one signature.
TEST_F(PublishClientTest, ReleasePublishesTheNewVersionsClientInTheSameRun) {
  fs::create_directories(dir_ / "0.86.0");
  WriteFileBytes(dir_ / "0.86.0/changes.txt", "What 0.86.0 brings.");
  WriteFileBytes(dir_ / "0.86.0/install_info.txt",
                 "[file]\r\nchanges.txt=%client%\\Veyrmoor Client\\changes.txt\r\n");
  // The same bytes as the release folder holds, so the client is in the state that a player
  // reaches through the new step.
  Put("Veyrmoor Client/changes.txt", "What 0.86.0 brings.");
  const std::string infoBefore = ReadFileBytes(Site() / "info.txt");
  ToolRun release = RunTool("release --client " + Quote(Client()) + " --exclude 'wtf\\*' --key " +
                            Quote(dir_ / "operator.key") + " " + Quote(Site()) + " " +
                            Quote(dir_ / "0.86.0") + " 0.86.0");
  ASSERT_EQ(release.status, 0) << release.output;
  const std::string info = ReadFileBytes(Site() / "info.txt");
  const std::string list = ReadFileBytes(Site() / "client_0_86_0.txt");
  // The new step starts at 0.85.0, the newest version the site had, and the size of its patch
  // follows directly.
  EXPECT_TRUE(Has(info, "\r\n0.85.0=0.86.0\r\npatch_0_86_0.mpq.size=")) << info;
  EXPECT_TRUE(Has(info, "\r\nclient_0_86_0.txt.size=" + std::to_string(list.size()) +
                            "\r\nclient_0_86_0.txt.sha256=" + Sha256Text(list) + "\r\n"))
      << info;
  // The file that the new version brings is in the list, so the list describes the client after
  // the step.
  EXPECT_TRUE(Has(list, Line("Veyrmoor Client\\changes.txt", "Veyrmoor Client/changes.txt")));
  EXPECT_FALSE(Has(list, "config-cache.wtf"));
  // The run above was given the signing key only. Checking with the operator's public key shows
  // that the one signature covers both the step and the list.
  ToolRun check = SiteCheck();
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_TRUE(Has(check.output, "no problems found")) << check.output;
}

TEST_F(PublishClientTest, AFailingStepLeavesTheSiteAsItWas) {
  // The site already has a list and contents, so a failing run has something it could damage.
  ASSERT_EQ(Publish().status, 0);
  MakeMinisignKeys(dir_.Path(), "stranger");
  const std::string content = "published once";
  const std::string taken = "files/" + Sha256Text(content);
  // Plants other bytes under the name that belongs to the content: 34 bytes where the 14 of
  // "published once" should be. The tool must neither overwrite them nor rely on the name alone.
  WriteFileBytes(Site() / taken, "not what its name says, and longer");
  // An empty file means that the client stays as it is and that the version or the key causes the
  // failure. The names Windows cannot hold can be created here because the tests run where a
  // backslash is an ordinary character and case makes a difference.
  struct Case {
    const char* what;
    std::string file;  // put in the client for this case only
    std::string version;
    const char* key;
    const char* expected;
  } cases[] = {
      {"a name the code page does not have", "Veyrmoor Client/鬼.txt", "0.85.0", "operator",
       "鬼.txt: the name holds a character the players' code page (1251) does not have"},
      {"a name Windows takes for a device", "Veyrmoor Client/Data/aux.txt", "0.85.0", "operator",
       "aux.txt: Windows cannot hold this name"},
      {"a name that would be a folder on Windows", "Veyrmoor Client/Data\\kept.txt", "0.85.0",
       "operator", "Data\\kept.txt: Windows cannot hold this name"},
      {"two names that are one on Windows", "Veyrmoor Client/Data/COPY.TXT", "0.85.0", "operator",
       "are one file on Windows"},
      {"a content already published with other bytes", "Veyrmoor Client/taken.bin", "0.85.0",
       "operator", " on the site is 34 bytes, but it stands for the 14 bytes of"},
      {"a key the site check does not accept", "", "0.85.0", "stranger",
       "the site would have problems"},
      {"a version that names no file", "", "../0.86", "operator", "may hold only letters"},
  };
  // Taken after the planted file was written, so that file counts as part of the site that must
  // not change.
  const std::map<std::string, std::string> before = FolderSnapshot(Site());
  for (const Case& c : cases) {
    // Only the case of the taken content depends on the bytes, which must hash to the planted
    // name; for the others the file's name is the fault.
    if (!c.file.empty()) Put(c.file, c.file.find("taken") != std::string::npos ? content : "x");
    ToolRun run = Publish(c.version, c.key);
    // Removed before the checks, so that the next case meets only its own fault.
    if (!c.file.empty()) fs::remove_all(Client() / c.file);
    EXPECT_EQ(run.status, 1) << c.what << "\n" << run.output;
    EXPECT_TRUE(Has(run.output, c.expected)) << c.what << "\n" << run.output;
    EXPECT_TRUE(Has(run.output, "the site is unchanged")) << c.what << "\n" << run.output;
    // Compares names and bytes of the whole site, so a leftover working file would fail here as
    // well as a changed one.
    EXPECT_EQ(FolderSnapshot(Site()), before) << c.what;
  }
}

// What a player's repair would refuse or fail on, each damage on its own.
TEST_F(PublishClientTest, SiteCheckFindsListsAndContentsPlayersWouldRefuse) {
  ASSERT_EQ(Publish().status, 0);
  const std::string list = ReadFileBytes(Site() / "client_0_85_0.txt");
  const std::string common = ClientFileAddress(ParseClientList(list)[2].sha256);  // Data\common.mpq
  const std::string shown = common + " (Veyrmoor Client\\Data\\common.mpq, client_0_85_0.txt:4)";
  const std::string commonBytes = ReadFileBytes(Site() / common);
  const std::string banner = "files/" + Sha256Text(Banner());
  // The damage is a function and not done at once, so that each case can be applied to a whole
  // site in its turn.
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string expected;
  } cases[] = {
      {"a missing content", [&] { fs::remove(Site() / common); },
       shown + ": error: is missing: players cannot repair this file"},
      {"a content with one byte changed",
       [&] {
         std::string bytes = commonBytes;
         // Changes one bit and keeps the length, so a check that compared sizes only would miss
         // it.
         bytes[bytes.size() / 2] ^= 1;
         WriteFileBytes(Site() / common, bytes);
       },
       shown + ": error: has the SHA-256 "},
      {"a cut content", [&] { WriteFileBytes(Site() / common, commonBytes.substr(1)); },
       shown + ": error: is " + std::to_string(commonBytes.size() - 1) +
           " bytes, but the list says " + std::to_string(commonBytes.size())},
      {"a list that is not the one info.txt states",
       [&] {
         // The added line is 78 bytes long: 64 for the digest and 14 for the rest with its line
         // end. The size stated in the signed info.txt no longer fits.
         WriteFileBytes(Site() / "client_0_85_0.txt",
                        list + std::string(64, 'a') + " 1 extra.txt\r\n");
       },
       "client_0_85_0.txt: error: is " + std::to_string(list.size() + 78) +
           " bytes, but info.txt:"},
      {"a missing list", [&] { fs::remove(Site() / "client_0_85_0.txt"); },
       "client_0_85_0.txt: error: is missing, but info.txt states it"},
      {"a missing content of a file inside an archive", [&] { fs::remove(Site() / banner); },
       banner + " (Interface\\Banner.txt in Veyrmoor Client\\Data\\common.mpq, "
                "client_0_85_0.txt:5): error: is missing: players cannot repair this file"},
  };
  for (const Case& c : cases) {
    c.damage();
    ToolRun check = SiteCheck();
    EXPECT_EQ(check.status, 1) << c.what << "\n" << check.output;
    EXPECT_TRUE(Has(check.output, c.expected)) << c.what << "\n" << check.output;
    // Puts back everything that a case may have touched, whichever it was, so the damages do not
    // add up.
    WriteFileBytes(Site() / common, commonBytes);
    WriteFileBytes(Site() / "client_0_85_0.txt", list);
    WriteFileBytes(Site() / banner, Banner());
  }
  // Confirms that the site is whole again, so what is found next can only come from the mirror.
  ASSERT_EQ(SiteCheck().status, 0);

  // A mirror must serve every content too.
  fs::create_directories(dir_ / "mirror/files");
  // Copies the files directly in the folder, which is enough because files/ has no folders below
  // it.
  fs::copy(Site() / "files", dir_ / "mirror/files");
  // With the patches in place too, the stale content is the only thing wrong with the mirror.
  for (const char* patch : {"patch_0_84_0.mpq", "patch_0_85_0.mpq"}) {
    fs::copy_file(Site() / patch, dir_ / "mirror" / patch);
  }
  WriteFileBytes(dir_ / "mirror" / common, "stale");
  LoopbackServer mirror;
  // The folder is mounted before the server starts, so no request can arrive while the path is
  // still unknown.
  ASSERT_TRUE(mirror.Server().set_mount_point("/Veyrmoor", (dir_ / "mirror").string()));
  mirror.Start();
  ToolRun check = SiteCheck("--mirror " + mirror.Url("/Veyrmoor/"));
  EXPECT_EQ(check.status, 1) << check.output;
  EXPECT_TRUE(Has(check.output, mirror.Url("/Veyrmoor/" + common) +
                                    ": error: is 5 bytes, but the content of Veyrmoor "
                                    "Client\\Data\\common.mpq is " +
                                    std::to_string(commonBytes.size())))
      << check.output;
  // Two lines in all: the finding above takes one, which leaves no room for a complaint about each
  // of the other contents.
  EXPECT_EQ(std::count(check.output.begin(), check.output.end(), '\n'), 2) << check.output;
}

}  // namespace
