// veyrmoor-patch as an operator runs it: real folders, real archives, real minisign keys and
// signatures, the program's own output and exit status.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <string>

#include "support/example_install_script.h"
#include "support/loopback_server.h"
#include "support/mpq_fixture_storm.h"
#include "support/patch_tool_run.h"
#include "support/temp_dir.h"
#include "update/site/manifest_lines.h"
#include "update/site/server_info.h"

namespace {

namespace fs = std::filesystem;

// This is a plain substring search, so an expectation may leave out the start or end of a line,
// and a negative check only rules out the exact text given.
bool Has(const std::string& output, const std::string& expected) {
  return output.find(expected) != std::string::npos;
}

// The folder on disk uses "/" while the script and the archive name the same file with "\\". The
// build has to turn patch/art/icons/a.png into art\icons\a.png, or the [file] line would name
// something the archive lacks.
TEST(PatchToolTest, BuildPacksFolderWithBackslashNamesAndPassesCheck) {
  TempDir dir;
  fs::create_directories(dir / "patch/art/icons");
  WriteFileBytes(dir / "patch/install_info.txt",
                 "[file]\r\nart\\icons\\a.png=%client%\\a.png\r\n[reg]\r\nSOFTWARE\\X=V=1=5\r\n");
  // The length is given because the bytes contain a zero: built from the bare literal, the string
  // would stop after four bytes instead of six, and the comparison below would not notice binary
  // data being cut at the zero.
  WriteFileBytes(dir / "patch/art/icons/a.png", std::string("\x89PNG\0\1", 6));

  ToolRun build = RunTool("build " + Quote(dir / "patch") + " " + Quote(dir / "out.mpq"));
  EXPECT_EQ(build.status, 0) << build.output;
  // The total counts the script as well: a.png and install_info.txt make two.
  EXPECT_TRUE(Has(build.output, "[1/2] art\\icons\\a.png")) << build.output;
  EXPECT_EQ(ReadMpqFile(dir / "out.mpq", "art\\icons\\a.png"), std::string("\x89PNG\0\1", 6));
  // A finished build must not leave its ".building" file beside the result.
  EXPECT_FALSE(fs::exists(dir / "out.mpq.building"));

  ToolRun check = RunTool("check " + Quote(dir / "out.mpq"));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_TRUE(Has(check.output, "no problems found"));
}

TEST(PatchToolTest, BuildStoresALinkUnderItsOwnNameAndRefusesALinkToAFolder) {
  TempDir dir;
  fs::create_directories(dir / "patch/docs");
  fs::create_directories(dir / "elsewhere");
  WriteFileBytes(dir / "elsewhere/a.txt", "linked");
  WriteFileBytes(dir / "patch/install_info.txt", "[file]\r\ndocs\\a.txt=%client%\\a.txt\r\n");
  // A relative link is resolved from the folder it stands in: from patch/docs, "../../elsewhere"
  // leads to elsewhere beside patch, outside the folder being packed.
  fs::create_symlink("../../elsewhere/a.txt", dir / "patch/docs/a.txt");

  ToolRun build = RunTool("build " + Quote(dir / "patch") + " " + Quote(dir / "out.mpq"));
  EXPECT_EQ(build.status, 0) << build.output;
  EXPECT_EQ(ReadMpqFile(dir / "out.mpq", "docs\\a.txt"), "linked");
  // The content comes from the link's target, but the target's path must not get into the archive
  // as a name.
  EXPECT_EQ(ReadMpqFile(dir / "out.mpq", "..\\..\\elsewhere\\a.txt"), std::nullopt);

  // This link stands directly in patch, so one ".." is enough to reach the same folder. The rest
  // of the folder built successfully a moment ago, so the link is what makes this build fail.
  fs::create_directory_symlink("../elsewhere", dir / "patch/more");
  build = RunTool("build " + Quote(dir / "patch") + " " + Quote(dir / "again.mpq"));
  EXPECT_EQ(build.status, 1);
  EXPECT_TRUE(Has(build.output, "is a symbolic link to a folder")) << build.output;
  // A refused build must leave nothing under the output name that could be taken for a finished
  // patch.
  EXPECT_FALSE(fs::exists(dir / "again.mpq"));
}

// One script collects many mistakes, so the test also shows that the check carries on after an
// error instead of stopping at the first one.
TEST(PatchToolTest, CheckNamesEveryProblemOfABrokenPatchWithLineAndSeverity) {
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
      "K=N=7=1\r\n"                      // 14 type outside 0 to 4
      "K=N=2=yes\r\n"                    // 15 not a boolean
      "K=N=3=1.5\r\n";                   // 16 reads only where "." is the separator
  MakePatchArchive(dir / "broken.mpq", script, {{"art\\a.png", "png"}});

  ToolRun check = RunTool("check " + Quote(dir / "broken.mpq"));
  EXPECT_EQ(check.status, 1);
  for (const char* expected : {
           "broken.mpq:install_info.txt:1: warning: skipped: it stands before the first section",
           "broken.mpq:install_info.txt:2: error: \"[File]\" is not a section header",
           "broken.mpq:install_info.txt:3: error: skipped: no section is current",
           "broken.mpq:install_info.txt:4: error: \"[file] \" is not a section header",
           "broken.mpq:install_info.txt:6: error: the patch lacks \"missing.txt\"",
           "broken.mpq:install_info.txt:8: error: \"open\" alone does nothing",
           "broken.mpq:install_info.txt:9: error: adds nothing: no archive is open",
           "broken.mpq:install_info.txt:10: error: does nothing",
           "broken.mpq:install_info.txt:12: error: \"close\" alone does nothing",
           "broken.mpq:install_info.txt:14: error: type 7 writes nothing",
           "broken.mpq:install_info.txt:15: error: data \"yes\" is not a boolean",
           "broken.mpq:install_info.txt:16: warning: data \"1.5\" stores 0.0 where the decimal "
           "separator is \",\"",
           "broken.mpq:install_info.txt: warning: the last archive opened is never closed",
           "10 errors, 3 warnings",
       }) {
    // EXPECT lets the loop go on, so one run lists all the messages that are absent, each with the
    // whole output.
    EXPECT_TRUE(Has(check.output, expected)) << expected << "\n" << check.output;
  }
}

TEST(PatchToolTest, CheckPassesTheSeventeenLineExampleWithItsTitleLineAndItsDecimalAsWarnings) {
  TempDir dir;
  // The archive is given its content files so that no "the patch lacks" error hides the two
  // warnings this test is about.
  MakePatchArchive(
      dir / "example.mpq", kExampleScript,
      {{"docs\\changes.txt", "c"}, {"art\\logo.png", "l"}, {"sounds\\click.wav", "s"}});
  ToolRun check = RunTool("check " + Quote(dir / "example.mpq"));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_TRUE(Has(check.output, "example.mpq:install_info.txt:1: warning: skipped"))
      << check.output;
  // "1,5" stores 0.0 for every player whose decimal separator is ".".
  EXPECT_TRUE(Has(check.output,
                  "example.mpq:install_info.txt:16: warning: data \"1,5\" stores 0.0 where the "
                  "decimal separator is \".\""))
      << check.output;
  // With warnings alone the status stays 0; the same archive fails below once --strict is given.
  EXPECT_TRUE(Has(check.output, "0 errors, 2 warnings\n")) << check.output;
  // A warning may be intended; --strict is for those who want none.
  EXPECT_EQ(RunTool("check --strict " + Quote(dir / "example.mpq")).status, 1);
}

TEST(PatchToolTest, CheckWarnsAboutTargetsThatLeaveTheClientFolder) {
  TempDir dir;
  // Each script puts the offending target on its second line, which is why the loop can expect
  // ":2:" throughout. The fourth climbs one level too far: "Veyrmoor Client" goes one folder down
  // and the two ".." go two up, ending one above the client's folder. The [update] case closes its
  // archive so that no other warning is mixed in.
  struct Case {
    const char* line;
    const char* reason;
  } cases[] = {
      {"[file]\r\na.txt=C:\\Windows\\a.txt", "it is an absolute path"},
      {"[file]\r\na.txt=\\\\server\\share\\a.txt", "it is an absolute path"},
      {"[file]\r\na.txt=/etc/a.txt", "it is an absolute path"},
      {"[file]\r\na.txt=%client%\\Veyrmoor Client\\..\\..\\a.txt", "it climbs out with \"..\""},
      {"[file]\r\na.txt=Data\\a.txt", "it does not begin with %client%\\"},
      {"[update]\r\nopen=%client%\\..\\other.mpq\r\nclose=", "it climbs out with \"..\""},
  };
  for (const Case& c : cases) {
    MakePatchArchive(dir / "p.mpq", c.line, {{"a.txt", "a"}});
    ToolRun check = RunTool("check " + Quote(dir / "p.mpq"));
    // Such a target is reported but does not fail the check.
    EXPECT_EQ(check.status, 0) << c.line << "\n" << check.output;
    EXPECT_TRUE(Has(check.output, "p.mpq:install_info.txt:2: warning: ")) << check.output;
    EXPECT_TRUE(Has(check.output, std::string("leaves the client's folder: ") + c.reason))
        << c.line << "\n"
        << check.output;
  }
  // Two dots inside a file name are not a step upwards. A check that merely searched the target
  // for ".." would wrongly warn here.
  MakePatchArchive(dir / "p.mpq", "[file]\r\na.txt=%client%\\Veyrmoor Client\\a..b.txt\r\n",
                   {{"a.txt", "a"}});
  EXPECT_TRUE(Has(RunTool("check " + Quote(dir / "p.mpq")).output, "no problems found"));
}

// A patch that brings a new launcher, news program or library is told apart, so that the
// operator knows the launcher replaces a running file and restarts.
TEST(PatchToolTest, CheckNotesATargetThatIsAProgramFile) {
  TempDir dir;
  // The cases mark the edges of the rule: the extension counts in upper case too, the launcher and
  // the news program count without one, and neither a .txt file named launcher nor a file called
  // just "exe" is a program.
  const struct {
    const char* target;
    bool noted;
  } cases[] = {
      {"%client%\\veyrmoor-launcher.exe", true}, {"%client%\\Qt6Core.DLL", true},
      {"%client%\\veyrmoor-launcher", true},     {"%client%\\veyrmoor-news", true},
      {"%client%\\Data\\launcher.txt", false},   {"%client%\\exe", false},
  };
  for (const auto& c : cases) {
    MakePatchArchive(dir / "p.mpq", std::string("[file]\r\na=") + c.target + "\r\n", {{"a", "a"}});
    ToolRun check = RunTool("check " + Quote(dir / "p.mpq"));
    // A note weighs less than a warning and leaves the exit status at 0.
    EXPECT_EQ(check.status, 0) << c.target << "\n" << check.output;
    // Comparing the two booleans tests both directions: the note must be there for a program file
    // and absent for the others.
    EXPECT_EQ(Has(check.output, "p.mpq:install_info.txt:2: note: \"" + std::string(c.target) +
                                    "\" is a program file"),
              c.noted)
        << check.output;
  }
}

TEST(PatchToolTest, CheckReportsAMissingScript) {
  TempDir dir;
  // This helper takes just the files to pack, without a script. The message expected below
  // therefore carries no line number: there is no script to point into.
  MakeMpqArchive(dir / "noscript.mpq", {{"a.txt", "a"}});
  ToolRun check = RunTool("check " + Quote(dir / "noscript.mpq"));
  EXPECT_EQ(check.status, 1);
  EXPECT_TRUE(Has(check.output, "noscript.mpq: error: has no install_info.txt")) << check.output;
}

// Gives each test a small site folder that passes the check as it stands, so whatever a test then
// reports comes from its own change. The site lies in a subfolder of the temporary folder, which
// leaves room beside it for things that are not part of the site, such as keys or a second
// mirror's files.
class SiteCheckTest : public ::testing::Test {
 public:
  void SetUp() override { MakeSite(); }
  // Starts by deleting the folder, because tests with several cases call this again and files
  // renamed or added by the previous case must not survive.
  void MakeSite() {
    fs::remove_all(dir_ / "site");
    fs::create_directories(dir_ / "site");
    // The chain runs 0.83.0 to 0.84.0 to 0.85.0 and ends at the stated version. Each step's patch
    // is named after the version it leads to, with "_" for ".", so 0.84.0 needs patch_0_84_0.mpq.
    WriteFileBytes(
        dir_ / "site/info.txt",
        "server=set realmlist 127.0.0.1\r\nversion=0.85.0\r\n0.83.0=0.84.0\r\n0.84.0=0.85.0\r\n");
    WriteFileBytes(dir_ / "site/News.html", "<p>news</p>");
    for (const char* tag : {"0_84_0", "0_85_0"}) {
      // The tag is written into the script so that the two archives differ in content. Tests that
      // swap or copy one over the other rely on their hashes being different.
      MakePatchArchive(Site(std::string("patch_") + tag + ".mpq"),
                       std::string("[reg]\r\nK=V=0=") + tag + "\r\n", {});
      WriteFileBytes(Site(std::string("update_") + tag + ".html"), "notes");
    }
  }
  fs::path Site(const std::string& name) { return dir_ / "site" / name; }
  // The options are placed before the folder, and several can be passed in one string. An empty
  // string leaves only an extra blank on the command line.
  ToolRun Check(const std::string& options = {}) {
    return RunTool("site-check " + options + " " + Quote(dir_ / "site"));
  }
  TempDir dir_;
};

TEST_F(SiteCheckTest, PassesACompleteSite) {
  ToolRun check = Check();
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_TRUE(Has(check.output, "no problems found")) << check.output;
}

TEST_F(SiteCheckTest, FindsABrokenChainAndMissingFiles) {
  // In the first case 0.84.0 leads back to 0.83.0, so following the lines would never end at
  // 0.85.0. In the second nothing leads on from 0.84.0. The last two chains are sound and lack
  // only one required line.
  struct Case {
    const char* info;
    const char* expected;
  } cases[] = {
      {"server=s\r\nversion=0.85.0\r\n0.83.0=0.84.0\r\n0.84.0=0.83.0\r\n",
       "info.txt: error: the chain from 0.83.0 runs in a circle at 0.83.0"},
      {"server=s\r\nversion=0.85.0\r\n0.83.0=0.84.0\r\n",
       "error: the chain from 0.83.0 stops at 0.84.0"},
      {"version=0.85.0\r\n0.84.0=0.85.0\r\n", "error: has no \"server\" line"},
      {"server=s\r\n0.84.0=0.85.0\r\n", "error: has no \"version\" line"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(Site("info.txt"), c.info);
    ToolRun check = Check();
    EXPECT_EQ(check.status, 1) << c.info;
    EXPECT_TRUE(Has(check.output, c.expected)) << c.expected << "\n" << check.output;
  }
  WriteFileBytes(Site("info.txt"),
                 "server=s\r\nversion=0.85.0\r\n0.84.0=0.85.0\r\nVERSION=0.86\r\n");
  ToolRun check = Check();
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_TRUE(Has(check.output, "info.txt:4: warning: \"VERSION\" was named on line 2"))
      << check.output;
  EXPECT_EQ(Check("--strict").status, 1);

  // Without its patch a step of the chain cannot be taken, which is an error; the news page is
  // only worth a warning.
  fs::remove(Site("patch_0_85_0.mpq"));
  fs::remove(Site("News.html"));
  check = Check();
  EXPECT_TRUE(Has(check.output, "patch_0_85_0.mpq: error: is missing")) << check.output;
  EXPECT_TRUE(Has(check.output, "News.html: warning: is missing")) << check.output;
}

// site-check reads info.txt's size, SHA-256 and mirror lines with the launcher's own reader: a
// line players accept passes, and one they refuse or leave out is reported.
TEST_F(SiteCheckTest, ReadsDigestAndMirrorLinesAsTheLauncherDoes) {
  const std::string patch = ReadFileBytes(Site("patch_0_85_0.mpq"));
  platform::Sha256 hash;
  hash.Update(patch.data(), patch.size());
  const std::string sha256 = platform::HexText(hash.Final());
  std::string upper = sha256;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string size = std::to_string(patch.size());
  // An empty mirror means that info.txt gets no mirror line at all, which differs from a line with
  // an unusable address.
  struct Case {
    std::string size, sha256;
    std::optional<std::string> mirror = std::nullopt;
  };
  // The table gives no expected results; the loop takes them from the launcher's code. It varies
  // one thing at a time: zeros, blanks or a sign around the size, a number of 23 digits that no
  // 64-bit integer holds, and hashes of 65 and 63 digits or with a leading blank. The mirror rows
  // have a correct digest, so only the address is in question.
  const Case cases[] = {
      {size, sha256},
      {size, upper},
      {"000" + size, sha256},
      {" " + size, sha256},
      {size + " ", sha256},
      {"+" + size, sha256},
      {"99999999999999999999999", sha256},
      {"twelve", sha256},
      {size, sha256 + "0"},
      {size, sha256.substr(1)},
      {size, " " + sha256},
      {size, sha256, "http://mirror.example/Veyrmoor/"},
      {size, sha256, "HTTPS://Mirror.Example/Veyrmoor"},
      {size, sha256, "Http://mirror.example"},
      {size, sha256, "ftp://mirror.example/"},
      {size, sha256, "http://"},
      {size, sha256, "mirror.example/Veyrmoor/"},
  };
  for (const Case& c : cases) {
    std::string info =
        "server=s\r\nversion=0.85.0\r\n0.84.0=0.85.0\r\npatch_0_85_0.mpq.size=" + c.size +
        "\r\npatch_0_85_0.mpq.sha256=" + c.sha256 + "\r\n";
    if (c.mirror) info += "mirror=" + *c.mirror + "\r\n";
    WriteFileBytes(Site("info.txt"), info);
    update::ServerInfoList lines;
    lines.Load(info);
    // Stays false both when Digest() yields nothing and when reading throws: either way the
    // launcher does not use the line.
    bool launcherTakesDigest = false;
    try {
      const auto digest = update::PatchManifestOf(lines, "0.85.0").Digest();
      // Being readable is not enough. The parsed size and hash must equal those of the real file,
      // so zeros in front or capital letters count as accepted only if they lead to the same
      // values.
      launcherTakesDigest =
          digest && digest->size == patch.size() && platform::HexText(digest->sha256) == sha256;
    } catch (const std::exception&) {
    }
    // At most one mirror line is written per case, so a list that is not empty means that this
    // line was accepted.
    const bool launcherUsesMirror = !update::MirrorFolders(lines).empty();
    const ToolRun check = Check();
    const std::string label = "size=" + c.size + " sha256=" + c.sha256 +
                              " mirror=" + c.mirror.value_or("(none)") + "\n" + check.output;
    // Equality fails in both directions: when site-check passes a digest the launcher refuses, and
    // when it rejects one the launcher takes. It also means that an unusable mirror must not
    // change the status, since those rows carry a good digest.
    EXPECT_EQ(check.status == 0, launcherTakesDigest) << label;
    if (c.mirror) {
      EXPECT_EQ(!Has(check.output, "launchers leave it out"), launcherUsesMirror) << label;
    }
  }
}

// Each --mirror is asked for every patch of the chain, as a player's launcher would, and must
// serve the very file info.txt describes; the mirror lines themselves are a list, not names
// of the version chain.
TEST_F(SiteCheckTest, ChecksEveryPatchOnEveryMirror) {
  WriteFileBytes(Site("info.txt"),
                 "server=s\r\nversion=0.85.0\r\n0.83.0=0.84.0\r\n0.84.0=0.85.0\r\n"
                 "mirror=http://127.0.0.1:1/a/\r\nmirror=ftp://mirror.example/\r\n");
  fs::create_directories(dir_ / "other");
  fs::copy_file(Site("patch_0_84_0.mpq"), dir_ / "other/patch_0_84_0.mpq");
  // The 0.84.0 patch is served under both names, so this mirror is right for one step of the chain
  // and wrong for the next. The check has to find the fault in the second although the first is in
  // order.
  fs::copy_file(Site("patch_0_84_0.mpq"), dir_ / "other/patch_0_85_0.mpq");  // the wrong one
  LoopbackServer good;
  LoopbackServer wrong;
  // Mounting fails when the folder does not exist. ASSERT ends the test there, as requests to an
  // unmounted path would only produce misleading errors later.
  ASSERT_TRUE(good.Server().set_mount_point("/Veyrmoor", (dir_ / "site").string()));
  ASSERT_TRUE(wrong.Server().set_mount_point("/Veyrmoor", (dir_ / "other").string()));
  good.Start();
  wrong.Start();
  const std::string goodFolder = good.Url("/Veyrmoor/");
  const std::string wrongFolder = wrong.Url("/Veyrmoor");  // without the final "/"

  ToolRun check = Check("--mirror " + goodFolder);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_TRUE(Has(check.output, "info.txt:6: warning: \"ftp://mirror.example/\" is no http"))
      << check.output;
  // Two lines share the name "mirror". Treated like the other lines they would look like a version
  // to start from and a name given twice, so both messages must be absent.
  EXPECT_FALSE(Has(check.output, "chain from mirror")) << check.output;
  EXPECT_FALSE(Has(check.output, "was named on line")) << check.output;

  check = Check("--mirror " + goodFolder + " --mirror " + wrongFolder + " --mirror " +
                good.Url("/missing/"));
  EXPECT_EQ(check.status, 1) << check.output;
  // The reported address has exactly one "/" before the file name although the folder was passed
  // without one, so the tool must have added it.
  EXPECT_TRUE(
      Has(check.output, wrong.Url("/Veyrmoor/patch_0_85_0.mpq") + ": error: has the SHA-256 "))
      << check.output;
  // The correct patch on the faulty mirror is not mentioned: trouble is reported per file, not per
  // mirror.
  EXPECT_FALSE(Has(check.output, wrong.Url("/Veyrmoor/patch_0_84_0.mpq"))) << check.output;
  // This mirror comes last, after one that already failed, so its message shows that the check
  // goes through the whole list.
  EXPECT_TRUE(Has(check.output, good.Url("/missing/patch_0_84_0.mpq") +
                                    ": error: could not be fetched (HttpStatusError"))
      << check.output;
  EXPECT_FALSE(Has(check.output, goodFolder + "patch_")) << check.output;
}

// Extends the site with sizes, hashes and signatures, made with a key pair that lies beside the
// site folder. A test can spoil one of them and sign again with the same key.
class SignedSiteCheckTest : public SiteCheckTest {
 public:
  // The keys come first because building the site signs files with them. They are made once per
  // test, while the site may be built again for each case.
  void SetUp() override {
    MakeMinisignKeys(dir_.Path(), "operator");
    MakeSignedSite();
  }
  // The order matters: each patch is measured and hashed as it stands, the lines are added to
  // info.txt, and info.txt is signed last, since its signature has to cover those lines.
  void MakeSignedSite() {
    MakeSite();
    std::string info = ReadFileBytes(Site("info.txt"));
    for (const char* patch : {"patch_0_84_0.mpq", "patch_0_85_0.mpq"}) {
      const std::string bytes = ReadFileBytes(Site(patch));
      info += std::string(patch) + ".size=" + std::to_string(bytes.size()) + "\r\n";
      info += std::string(patch) + ".sha256=" + Sha256Of(Site(patch)) + "\r\n";
      MinisignFile(Key(), Site(patch));
    }
    WriteFileBytes(Site("info.txt"), info);
    MinisignFile(Key(), Site("info.txt"));
  }
  // Takes the hash from the system's sha256sum, so the expected value does not depend on the code
  // under test. Its output begins with the 64 digits, followed by the file name. Being static, it
  // can be called from the lambdas below, which capture nothing.
  static std::string Sha256Of(const fs::path& file) {
    ToolRun sum = RunCommand("sha256sum " + Quote(file));
    return sum.output.substr(0, 64);
  }
  fs::path Key() { return dir_ / "operator.key"; }
  ToolRun CheckSigned() { return Check("--public-key " + Quote(dir_ / "operator.pub")); }
  // Changes the first occurrence only and signs the result again, so the check meets a valid
  // signature over wrong content. The text must occur in info.txt; otherwise replace throws on the
  // position find returns.
  void ReplaceInInfo(const std::string& from, const std::string& to) {
    std::string info = ReadFileBytes(Site("info.txt"));
    info.replace(info.find(from), from.size(), to);
    WriteFileBytes(Site("info.txt"), info);
    MinisignFile(Key(), Site("info.txt"));
  }
};

TEST_F(SignedSiteCheckTest, PassesASiteSignedWithMinisignsDefaultTrustedComment) {
  ToolRun check = CheckSigned();
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_TRUE(Has(check.output, "no problems found")) << check.output;
}

TEST_F(SignedSiteCheckTest, FailsSignaturesOfOtherFilesAndMismatchedSizesAndHashes) {
  // Each case breaks a fresh site in one way through spoil, which is handed the fixture because
  // the lambdas capture nothing.
  struct Case {
    const char* what;
    std::function<void(SignedSiteCheckTest&)> spoil;
    const char* expected;
  } cases[] = {
      {"genuine patches swapped with their signatures",
       [](SignedSiteCheckTest& t) {
         // Each patch moves together with its signature, so the signature still matches the bytes.
         // What gives the swap away is the file name inside the trusted comment.
         for (const char* suffix : {"", ".minisig"}) {
           fs::rename(t.Site(std::string("patch_0_84_0.mpq") + suffix), t.Site("swap"));
           fs::rename(t.Site(std::string("patch_0_85_0.mpq") + suffix),
                      t.Site(std::string("patch_0_84_0.mpq") + suffix));
           fs::rename(t.Site("swap"), t.Site(std::string("patch_0_85_0.mpq") + suffix));
         }
       },
       "patch_0_85_0.mpq.minisig: error: is the signature of \"patch_0_84_0.mpq\", not of "
       "patch_0_85_0.mpq"},
      {"info.txt signed without a time",
       [](SignedSiteCheckTest& t) { MinisignFile(t.Key(), t.Site("info.txt"), "file:info.txt"); },
       "info.txt.minisig: error: its trusted comment \"file:info.txt\" carries no signing time"},
      {"a patch signed with a comment naming no file",
       [](SignedSiteCheckTest& t) {
         // The signature itself is valid and has a time; only the "file:" part is left out of the
         // comment.
         MinisignFile(t.Key(), t.Site("patch_0_84_0.mpq"), "timestamp:1\tpatch");
       },
       "patch_0_84_0.mpq.minisig: error: its trusted comment \"timestamp:1\tpatch\" names no "
       "file"},
      {"a size that is not the patch's",
       [](SignedSiteCheckTest& t) {
         const std::string size = std::to_string(fs::file_size(t.Site("patch_0_85_0.mpq")));
         t.ReplaceInInfo("patch_0_85_0.mpq.size=" + size, "patch_0_85_0.mpq.size=12");
       },
       "patch_0_85_0.mpq: error: is "},
      {"a hash that is not the patch's",
       [](SignedSiteCheckTest& t) {
         // Sixty-four letters "a" are a well-formed hash, so the check has to compare it with the
         // file and cannot reject it for its form.
         t.ReplaceInInfo("patch_0_84_0.mpq.sha256=" + Sha256Of(t.Site("patch_0_84_0.mpq")),
                         "patch_0_84_0.mpq.sha256=" + std::string(64, 'a'));
       },
       "patch_0_84_0.mpq: error: has the SHA-256 "},
      {"a hash one digit too long",
       [](SignedSiteCheckTest& t) { t.ReplaceInInfo(".sha256=", ".sha256=A"); },
       "is not a SHA-256 (64 hexadecimal digits)"},
      {"a size line without its hash line",
       [](SignedSiteCheckTest& t) { t.ReplaceInInfo("patch_0_85_0.mpq.sha256", "x"); },
       "error: states \"patch_0_85_0.mpq.size\" but not \"patch_0_85_0.mpq.sha256\""},
      {"info.txt changed after signing",
       [](SignedSiteCheckTest& t) {
         // Written directly and not through ReplaceInInfo, which would sign the changed text
         // again.
         WriteFileBytes(t.Site("info.txt"), ReadFileBytes(t.Site("info.txt")) + "x=y\r\n");
       },
       "info.txt: error: "},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that damage from one does not cause the next one's failure.
    MakeSignedSite();
    c.spoil(*this);
    ToolRun check = CheckSigned();
    EXPECT_EQ(check.status, 1) << c.what << "\n" << check.output;
    EXPECT_TRUE(Has(check.output, c.expected)) << c.what << "\n"
                                               << c.expected << "\n"
                                               << check.output;
  }
}

// Status 2 is kept for a command line that cannot be run, so a calling script can tell it from
// status 1, which means that the tool ran and found problems.
TEST(PatchToolTest, UsageErrorsExitWithTwo) {
  EXPECT_EQ(RunTool("").status, 2);
  EXPECT_EQ(RunTool("frobnicate").status, 2);
  EXPECT_EQ(RunTool("check").status, 2);
  EXPECT_EQ(RunTool("release site patch 0.86.0").status, 2);  // no --key
  ToolRun help = RunTool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Has(help.output, "Usage: veyrmoor-patch"));
}

}  // namespace
