// The install worker against real patch archives, real target archives, real files and the
// real registry store: what it changes, byte for byte, and what the window is told, in order.
#include <gtest/gtest.h>

#include <bit>

#include "support/example_install_script.h"
#include "support/file_size_limit_posix.h"
#include "support/install_world_storm.h"
#include "update/install/install_script.h"
#include "update/workers/worker_notifications.h"

using namespace update;

namespace {

using namespace std::string_literals;
using Value = platform::RegistryValue;

// The bytes are given as stored, lowest first, so 1234 is written D2 04 00 00.
Value Dword(std::vector<std::uint8_t> bytes) { return {platform::kRegDword, std::move(bytes)}; }
Value Binary(std::vector<std::uint8_t> bytes) { return {platform::kRegBinary, std::move(bytes)}; }
// Stored text includes its closing NUL, so even an empty string is one byte long.
Value Text(std::string_view text) {
  std::vector<std::uint8_t> bytes = BytesOf(text);
  bytes.push_back(0);
  return {platform::kRegSz, bytes};
}

struct ArchiveKind {
  int formatVersion;
  bool listfile;
};

// The fixture holds nothing but the parameter: the world is built in the test body, so the archive
// kinds share no files or registry.
class ExampleInstall : public ::testing::TestWithParam<ArchiveKind> {};

TEST_P(ExampleInstall, WritesEveryFileEntryAndValueAndReportsEachLine) {
  InstallWorld world;
  const MpqFixtureOptions options{GetParam().formatVersion, GetParam().listfile, 16};
  const std::string changes = "Fixed the bridge.\r\n" + std::string(3000, '=');
  const std::string logo = RandomBytes(1500, 11);
  const std::string click = RandomBytes(2500, 12);
  world.MakePatch(kExampleScript,
                  {{"docs\\changes.txt", changes, true, false},
                   {"art\\logo.png", logo, false, true},
                   {"sounds\\click.wav", click, true, true}},
                  options);

  // The script opens this archive with "open=", and opening one that is missing ends the run with
  // error 3, so it has to exist before the run.
  const std::filesystem::path extra = world.InClient("\\Veyrmoor Client\\Data\\extra.mpq");
  std::filesystem::create_directories(extra.parent_path());
  // The logo is there to be replaced by a far smaller one, 1500 bytes for 100000. The other two
  // entries are not named by the script and must come through unchanged.
  const std::vector<MpqFixtureFile> old = {
      {"art\\logo.png", RandomBytes(100000, 13), false, true},
      {"models\\old.m2", std::string(8000, 'm'), true, true},
      {"readme.txt", "the old readme", false, false},
  };
  MakeMpqArchive(extra, old, options);
  const auto sizeBefore = std::filesystem::file_size(extra);

  // Every line is announced, headers and the empty one included: 17 lines give positions 0 to 16,
  // and "done" comes last.
  EXPECT_EQ(world.Run(), Sequence({RunStart(17), Positions(0, 16), {"done"}}));

  EXPECT_EQ(ReadFileBytes(world.InClient("\\Veyrmoor Client\\changes.txt")), changes);
  EXPECT_EQ(ReadMpqFile(extra, "art\\logo.png"), logo);
  EXPECT_EQ(ReadMpqFile(extra, "sounds\\new click.wav"), click);
  // An added file goes in under the name right of the "="; the patch's own name for it must not
  // appear in the target.
  EXPECT_EQ(ReadMpqFile(extra, "sounds\\click.wav"), std::nullopt);
  EXPECT_EQ(ReadMpqFile(extra, "models\\old.m2"), old[1].bytes);
  EXPECT_EQ(ReadMpqFile(extra, "readme.txt"), old[2].bytes);
  // Shrinking is expected only of archives with a listfile; for the others the test says nothing
  // about the size.
  if (GetParam().listfile) {
    // "close" compacted the archive: the replaced logo's 100 kB are gone.
    EXPECT_LT(std::filesystem::file_size(extra), sizeBefore);
  }

  const std::string key = "SOFTWARE\\Example\\Game";
  // In registry data "%client%" is stored literally; the client path is put in for [file] and
  // [update] lines.
  EXPECT_EQ(world.Value(key, "Path"), Text("%client%"));
  EXPECT_EQ(world.Value(key, "Build"), Dword({0xD2, 0x04, 0x00, 0x00}));
  EXPECT_EQ(world.Value(key, "Patched"), Dword({1, 0, 0, 0}));
  // These are the eight bytes of the double 1.5, lowest first, read from the script's "1,5".
  EXPECT_EQ(world.Value(key, "Scale"), Binary({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
  EXPECT_EQ(world.Value(key, "Tag"), Binary({0x41, 0x42}));

  // The patch itself is only read.
  EXPECT_EQ(ReadMpqFile(world.PatchPath(), "install_info.txt"), kExampleScript);
}

INSTANTIATE_TEST_SUITE_P(Archives, ExampleInstall,
                         ::testing::Values(ArchiveKind{1, true}, ArchiveKind{1, false},
                                           ArchiveKind{2, true}, ArchiveKind{2, false}),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so the name is built from the fields: format 1 with a listfile
                           // becomes "v1_listfile".
                           return "v" + std::to_string(info.param.formatVersion) +
                                  (info.param.listfile ? "_listfile" : "_no_listfile");
                         });

// The patch every failure case starts from, unless the case replaces it.
const std::vector<MpqFixtureFile> kPatchFiles = {
    {"docs\\changes.txt", "changes", true, false},
    {"big.bin", std::string(20000, 'b'), true, false},
    {"damaged.bin", std::string(20000, 'd'), true, false},
};

// The archive must exist before an entry in it can be damaged. The damage shows only in scripts
// that name "damaged.bin", so other cases can share this patch.
void MakeFailurePatch(InstallWorld& world, std::string_view script) {
  world.MakePatch(script, kPatchFiles);
  DamageMpqFile(world.PatchPath(), "damaged.bin");
}

TEST(InstallFailures, EndTheRunAtTheFirstFailingLineWithCodeAndDetail) {
  struct Case {
    std::string title;
    std::string script;  // empty: the case lays out PatchFile itself
    std::function<void(InstallWorld&)> arrange;
    // Each "<client>" in the expected notifications stands for ClientPath.
    std::vector<std::string> expected;
  };
  // Lays out nothing, so the run meets a world without a patch file.
  const auto noPatch = [](InstallWorld&) {};
  // Code 1 is a missing patch, 2 a patch that is no archive, 3 a name that cannot be found and 4
  // an entry that cannot be read. When the script itself cannot be had, "position 0" is the only
  // message before the error, as no line count is known yet. Otherwise the failing line is still
  // announced: a failure at index 2 of 4 lines gives positions 0 to 2. A damaged [file] source is
  // reported by its target, a damaged [update] source by its name in the patch.
  const std::vector<Case> cases = {
      {"no patch file",
       "",
       noPatch,
       {"position 0", "error 1: File not found: patches\\patch_0_84_0.mpq"}},
      {"a folder where the patch should be",
       "",
       [](InstallWorld& world) { std::filesystem::create_directories(world.PatchPath()); },
       {"position 0", "error 1: File not found: patches\\patch_0_84_0.mpq"}},
      {"a patch that is no archive",
       "",
       [](InstallWorld& world) {
         std::filesystem::create_directories(world.PatchPath().parent_path());
         WriteFileBytes(world.PatchPath(), std::string(5000, 'x'));
       },
       {"position 0", "error 2: patches\\patch_0_84_0.mpq"}},
      {"a patch without a script",
       "",
       [](InstallWorld& world) {
         std::filesystem::create_directories(world.PatchPath().parent_path());
         MakeMpqArchive(world.PatchPath(), kPatchFiles);
       },
       {"position 0", "error 3: install_info"}},
      {"a damaged script",
       "",
       [](InstallWorld& world) {
         world.MakePatch("[file]\r\n" + std::string(20000, ' '), kPatchFiles);
         DamageMpqFile(world.PatchPath(), "install_info.txt");
       },
       {"position 0", "error 4: install_info"}},
      {"a [file] name the patch lacks",
       "[file]\ndocs\\changes.txt=%client%\\a.txt\nmissing.txt=%client%\\b.txt\n[file]",
       {},
       Sequence({RunStart(4), Positions(0, 2), {"error 3: missing.txt"}})},
      {"a [file] line without =",
       "[file]\n%client%\\nameless.txt",
       {},
       Sequence({RunStart(2), Positions(0, 1), {"error 3: "}})},
      {"a damaged [file] source",
       "[file]\ndamaged.bin=%client%\\d.bin",
       {},
       Sequence({RunStart(2), Positions(0, 1), {"error 4: <client>\\d.bin"}})},
      {"open of a missing archive",
       "[update]\nopen=%client%\\nothere.mpq",
       {},
       Sequence({RunStart(2), Positions(0, 1), {"error 3: <client>\\nothere.mpq"}})},
      {"an [update] name the patch lacks, before any open",
       "[update]\nmissing.txt=x",
       {},
       Sequence({RunStart(2), Positions(0, 1), {"error 3: missing.txt"}})},
      {"a damaged [update] source",
       "[update]\ndamaged.bin=x",
       {},
       Sequence({RunStart(2), Positions(0, 1), {"error 4: damaged.bin"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    InstallWorld world;
    // An empty script means the case makes its own patch or none, so the shared one must not be
    // laid out first.
    if (!c.script.empty()) MakeFailurePatch(world, c.script);
    // Cases that give {} hold an empty std::function, and calling that would throw.
    if (c.arrange) c.arrange(world);
    std::vector<std::string> expected;
    // Taken by value, because the placeholder is replaced in the copy and the case table is const.
    for (std::string line : c.expected) {
      if (std::size_t at = line.find("<client>"); at != std::string::npos) {
        // 8 is the length of "<client>". The path is known only now, since each case gets a world
        // of its own.
        line.replace(at, 8, world.ClientPath());
      }
      expected.push_back(line);
    }
    EXPECT_EQ(world.Run(), expected);
  }
}

// Kept, a patch that is no archive would fail the same way at every press; gone, the next
// press downloads it again.
TEST(InstallFailures, APatchThatDoesNotOpenIsRemovedAfterTheReport) {
  InstallWorld world;
  std::filesystem::create_directories(world.PatchPath().parent_path());
  WriteFileBytes(world.PatchPath(), "<html>a proxy's error page</html>");
  bool thereWhenTold = false;
  // The callback looks at the disk at the moment the error is reported, which is what fixes the
  // order: first the report, then the removal.
  EXPECT_EQ(world.Run([&](const platform::Notification& notification, std::atomic<bool>&) {
    if (notification.number == WM_INSTALL_ERROR) {
      thereWhenTold = std::filesystem::exists(world.PatchPath());
    }
  }),
            (std::vector<std::string>{"position 0", "error 2: patches\\patch_0_84_0.mpq"}));
  EXPECT_TRUE(thereWhenTold);
  // By the time Run returns the removal has happened, so the check needs no waiting.
  EXPECT_FALSE(std::filesystem::exists(world.PatchPath()));
}

TEST(InstallFailures, WhatEarlierLinesDidStays) {
  InstallWorld world;
  // The target archive lies in the client folder beforehand, as "open=" does not create one.
  const std::filesystem::path target = world.InClient("\\t.mpq");
  MakeMpqArchive(target, {{"old.txt", "old"}});
  world.MakePatch(
      "[file]\n"
      "docs\\changes.txt=%client%\\kept.txt\n"
      "[reg]\n"
      "K=N=0=kept\n"
      "[update]\n"
      "open=%client%\\t.mpq\n"
      "docs\\changes.txt=added.txt\n"
      "art\\logo.png=logo.png\n"
      "close=\n",
      kPatchFiles);
  // The patch has no "art\logo.png". That line has index 7 of 9, so "close=" at index 8 is never
  // reached and the archive is still open when the run fails.
  EXPECT_EQ(world.Run(), Sequence({RunStart(9), Positions(0, 7), {"error 3: art\\logo.png"}}));
  // A finished [file] line and a finished [reg] line are not undone; the rollback concerns the
  // open archive alone.
  EXPECT_EQ(ReadFileBytes(world.InClient("\\kept.txt")), "changes");
  EXPECT_EQ(world.Value("K", "N"), Text("kept"));
  // The archive the failed run had open is put back as it was: the next press runs the patch
  // again from its first line.
  EXPECT_EQ(ReadMpqFile(target, "added.txt"), std::nullopt);
  EXPECT_EQ(ReadMpqFile(target, "old.txt"), "old");
  // A failed run must leave no install record behind, just as a finished one leaves none.
  EXPECT_EQ(world.InstallRecords(), std::vector<std::string>{});
}

// Failures that the window would otherwise never hear of: each ends the run with code 5 and a
// detail naming what failed and why.
TEST(InstallFailures, UnwrittenTargetsAreReportedWithTheReason) {
  struct Case {
    std::string title;
    std::string script;
    // The index of the line counted from 0 with its headers, the same number that is sent as its
    // position.
    int failingLine;
    std::function<void(InstallWorld&)> arrange;
    std::vector<std::string> detailParts;  // "<client>" stands for the client folder on disk
    // Before this line runs the disk "fills up"; -1: never.
    int diskFullAt = -1;
    // Whether t.mpq is built with a listfile; the last case repeats the failing close without one.
    bool targetListfile = true;
  };
  // The full disk is played by a limit on file size, which is why the expected reason reads "File
  // too large". For the archive cases only the archive's path is required in the detail, not a
  // certain reason.
  const std::vector<Case> cases = {
      {"a folder that cannot be made",
       "[file]\ndocs\\changes.txt=%client%\\blocker\\x.txt",
       1,
       [](InstallWorld& world) { WriteFileBytes(world.InClient("\\blocker"), "a file"); },
       {"<client>/blocker", "Not a directory"}},
      {"a target that is a folder",
       "[file]\ndocs\\changes.txt=%client%\\folder",
       1,
       [](InstallWorld& world) {
         // The folder has something inside, so it cannot simply be removed to make way for the
         // file.
         std::filesystem::create_directories(world.InClient("\\folder\\inside"));
       },
       {"<client>/folder", "directory"}},
      {"a full disk under a [file] target",
       "[file]\nbig.bin=%client%\\big.bin",
       1,
       {},
       {"<client>/big.bin", "File too large"},
       1},
      {"type-2 data that is no boolean",
       "[reg]\nK\\Sub=Flag=2=yes",
       1,
       {},
       {"HKEY_LOCAL_MACHINE\\K\\Sub", "Flag", "'yes'"}},
      {"a registry store that cannot be written",
       "[reg]\nK=N=0=x",
       1,
       [](InstallWorld& world) {
         WriteFileBytes(world.Root() / "blocker", "a file");
         // Nothing can be created below a plain file, so a store at this path fails once it is
         // written.
         setenv("VEYRMOOR_REGISTRY", (world.Root() / "blocker/registry.reg").c_str(), 1);
       },
       {"HKEY_LOCAL_MACHINE\\K", "'N'"}},
      {"tables that cannot be written at close",
       "[update]\nopen=%client%\\t.mpq\ndocs\\changes.txt=inner\\c.txt\nclose=",
       3,
       {},
       {"<client>/t.mpq"},
       3},
      {"tables that cannot be written at close, without a listfile",
       "[update]\nopen=%client%\\t.mpq\ndocs\\changes.txt=inner\\c.txt\nclose=",
       3,
       {},
       {"<client>/t.mpq"},
       3,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    InstallWorld world;
    // The registry store this test may move is put back for the next case.
    ScopedEnvironment registry("VEYRMOOR_REGISTRY", world.RegistryStore().string());
    // The patch and the target archive are written before the case is arranged and before the size
    // limit starts, so the limit hits the worker's writes and not the fixtures.
    MakeFailurePatch(world, c.script);
    // Built for every case, used or not. With two entries of 30000 random bytes it is already far
    // longer than the later limit of 1000 bytes, so new tables at its end cannot be written.
    MakeMpqArchive(world.InClient("\\t.mpq"),
                   {{"old.txt", RandomBytes(30000, 5)}, {"pad.txt", RandomBytes(30000, 6)}},
                   {1, c.targetListfile, 16});
    if (c.arrange) c.arrange(world);

    // An optional, because the limit starts inside the callback but must last beyond it, until the
    // run is over.
    std::optional<FileSizeLimit> fullDisk;
    std::vector<std::string> sent =
        world.Run([&](const platform::Notification& notification, std::atomic<bool>&) {
          // With wParam 0 a progress message carries the position in lParam. Testing both keeps
          // another progress message with the same lParam from starting the limit early, and the
          // last condition keeps it from starting twice.
          if (c.diskFullAt >= 0 && notification.number == WM_INSTALL_PROGRESS &&
              notification.wParam == 0 && notification.lParam == c.diskFullAt && !fullDisk) {
            // 1000 bytes is well below the 20000 of big.bin, so its write breaks off partway.
            fullDisk.emplace(1000);
          }
        });
    // The limit is lifted before the checks and the clean-up, so that it affects nothing but the
    // run.
    fullDisk.reset();

    const int lineCount = static_cast<int>(InstallScriptLines(c.script).size());
    ASSERT_EQ(sent.size(), 2u + c.failingLine + 2) << ::testing::PrintToString(sent);
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.end() - 1),
              Sequence({RunStart(lineCount), Positions(0, c.failingLine)}));
    const std::string& last = sent.back();
    // rfind with position 0 tests only the start of the text: the message must begin with this
    // prefix.
    EXPECT_EQ(last.rfind("error 5: ", 0), 0u) << last;
    for (std::string part : c.detailParts) {
      if (part.rfind("<client>", 0) == 0) {
        // substr(9) drops "<client>/" with its slash, so "<client>/t.mpq" becomes the path of
        // t.mpq in the client folder as the disk shows it. The path is built anew because
        // ClientPath is in the launcher's form.
        part = (std::filesystem::path(world.ClientPath()) / part.substr(9)).string();
      }
      EXPECT_NE(last.find(part), std::string::npos) << last << "\nlacks: " << part;
    }
  }
}

// The disk fills up while a file goes into a game archive: the archive is put back byte for
// byte before the player is told, and nothing is left behind to keep the disk full.
TEST(InstallFailures, AFullDiskInTheMiddleOfAnArchiveLeavesItAsItWas) {
  struct Case {
    std::string title;
    std::string inner;
  };
  // Adding a new name and replacing an existing one are both tried, since the second also puts the
  // old entry at risk.
  for (const Case& c :
       {Case{"an added file", "inner\\big.bin"}, Case{"a replacement", "old.txt"}}) {
    SCOPED_TRACE(c.title);
    InstallWorld world;
    // The lines are 0 [file], 1 kept.txt, 2 [update], 3 open, 4 big.bin and 5 close, so the limit
    // that starts at position 4 meets the archive already open.
    MakeFailurePatch(
        world,
        "[file]\ndocs\\changes.txt=%client%\\kept.txt\n[update]\nopen=%client%\\t.mpq\nbig.bin=" +
            c.inner + "\nclose=");
    const std::filesystem::path target = world.InClient("\\t.mpq");
    const std::string old = RandomBytes(30000, 5);
    MakeMpqArchive(target, {{"old.txt", old, true, true}, {"pad.txt", RandomBytes(30000, 6)}});
    // Taken before the run as the reference for the byte-for-byte comparisons below.
    const std::string before = ReadFileBytes(target);

    std::optional<FileSizeLimit> fullDisk;
    bool restoredWhenTold = false;
    std::vector<std::string> sent =
        world.Run([&](const platform::Notification& notification, std::atomic<bool>&) {
          if (notification.number == WM_INSTALL_PROGRESS && notification.wParam == 0 &&
              notification.lParam == 4) {
            // Room for a few kilobytes more: the file's data runs out of space halfway.
            fullDisk.emplace(before.size() + 5000);
          }
          if (notification.number == WM_INSTALL_ERROR) {
            // The size limit is still in force at this moment, so the archive has to be restored
            // without needing more room than it had.
            restoredWhenTold = ReadFileBytes(target) == before;
          }
        });
    fullDisk.reset();

    // Two messages for the start, five positions from 0 to 4 and the error.
    ASSERT_EQ(sent.size(), 8u) << ::testing::PrintToString(sent);
    // The detail begins with the archive on disk and then the inner name; the system's reason
    // after that is left open.
    EXPECT_EQ(sent.back().rfind("error 5: " + target.string() + ": " + c.inner + ": ", 0), 0u)
        << sent.back();
    EXPECT_TRUE(restoredWhenTold);
    // Compared inside EXPECT_TRUE, as EXPECT_EQ would print some 60 kB of binary data on a
    // mismatch.
    EXPECT_TRUE(ReadFileBytes(target) == before);
    EXPECT_EQ(ReadMpqFile(target, "old.txt"), old);
    // What the earlier line wrote stays.
    EXPECT_EQ(world.ClientFiles(), (std::vector<std::string>{"kept.txt", "t.mpq"}));
    EXPECT_EQ(world.InstallRecords(), std::vector<std::string>{});
  }
}

TEST(InstallScripts, LinesCountAndRunAsTheirSectionsSay) {
  struct Case {
    std::string title;
    std::string script;
    // What the worker announces as the number of lines, which includes headers, empty lines and
    // lines it skips.
    int lineCount;
    std::vector<std::string> written;  // files of the client folder afterwards
  };
  // Lines that must not run point at out1 and lines that must run at out2, or the other way round,
  // so the files left show which ones ran. In the NUL case the text before the NUL has two lines,
  // so the out2 line is neither counted nor run. A closing CR LF adds no further line.
  const std::vector<Case> cases = {
      {"an empty script", "", 0, {}},
      {"a script that starts with NUL", "\0[file]\na.txt=%client%\\out1"s, 0, {}},
      {"one line", "[file]", 1, {}},
      {"lines before the first header",
       "a.txt=%client%\\out1\n[file]\na.txt=%client%\\out2",
       3,
       {"out2"}},
      {"[File] leaves no section",
       "[File]\na.txt=%client%\\out1\n[file]\na.txt=%client%\\out2",
       4,
       {"out2"}},
      {"a byte-order mark hides the first header",
       "\xEF\xBB\xBF[file]\na.txt=%client%\\out1\n[file]\na.txt=%client%\\out2",
       4,
       {"out2"}},
      {"a NUL cuts the script",
       "[file]\na.txt=%client%\\out1\0\na.txt=%client%\\out2"s,
       2,
       {"out1"}},
      {"LF CR leaves an empty line", "[file]\n\ra.txt=%client%\\out1\r\n", 3, {"out1"}},
      {"a [file] target with = in it", "[file]\na.txt=%client%\\x=y", 2, {"x=y"}},
      {"[location] lines do nothing", "[location]\na.txt=%client%\\out1", 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    InstallWorld world;
    world.MakePatch(c.script, {{"a.txt", "A"}});
    // For an empty script this asks for positions 0 to -1, that is none: the run starts, announces
    // no line and still ends with "done".
    EXPECT_EQ(world.Run(),
              Sequence({RunStart(c.lineCount), Positions(0, c.lineCount - 1), {"done"}}));
    // The whole listing is compared, so a file from a line that should have been skipped fails the
    // test as well.
    EXPECT_EQ(world.ClientFiles(), c.written);
    for (const std::string& name : c.written) {
      EXPECT_EQ(ReadFileBytes(std::filesystem::path(world.ClientPath()) / name), "A");
    }
  }
}

TEST(InstallScripts, UpdateLinesGoIntoTheArchiveOpenAtTheTime) {
  InstallWorld world;
  // Both archives bring an entry of their own, which shows later that adding files does not drop
  // what was there.
  MakeMpqArchive(world.InClient("\\one.mpq"), {{"old1.txt", "1"}});
  MakeMpqArchive(world.InClient("\\two.mpq"), {{"old2.txt", "2"}});
  world.MakePatch(
      "[update]\n"
      "a.txt=early.txt\n"  // read from the patch, added nowhere
      "close=\n"           // nothing open: nothing happens
      "open\n"
      "close\n"
      "x=\n"
      "=y\n"
      "open=%client%\\one.mpq\n"
      "a.txt=in-one.txt\n"
      "open=%client%\\two.mpq\n"  // one.mpq is closed with what it got, uncompacted
      "b.txt=%client%.txt\n"      // inner names are substituted too
      "close=anything\n"
      "close=\n"
      "a.txt=after-close.txt\n"
      "open=%client%\\one.mpq\n"  // left open by the script: closed after the last line
      "b.txt=again.txt\n",
      {{"a.txt", "A"}, {"b.txt", "B"}});
  // None of the lines without effect is an error: additions with no archive open, closes with
  // nothing to close and lines with a side missing are announced like the others.
  EXPECT_EQ(world.Run(), Sequence({RunStart(16), Positions(0, 15), {"done"}}));

  const std::filesystem::path one = world.InClient("\\one.mpq");
  const std::filesystem::path two = world.InClient("\\two.mpq");
  EXPECT_EQ(ReadMpqFile(one, "old1.txt"), "1");
  EXPECT_EQ(ReadMpqFile(one, "in-one.txt"), "A");
  // This file was added after the script's last "open=", with no "close=" behind it. Finding it
  // proves that the end of the run closes the archive and keeps the addition.
  EXPECT_EQ(ReadMpqFile(one, "again.txt"), "B");
  EXPECT_EQ(ReadMpqFile(two, "old2.txt"), "2");
  // The inner name "%client%.txt" became the client path followed by ".txt", so the archive has to
  // be asked for that name.
  EXPECT_EQ(ReadMpqFile(two, world.ClientPath() + ".txt"), "B");
  for (const auto& archive : {one, two}) {
    // Names from lines that ran with no archive open or had an empty side; neither archive may
    // have them.
    for (const char* name : {"early.txt", "after-close.txt", "y", "x"}) {
      EXPECT_EQ(ReadMpqFile(archive, name), std::nullopt) << archive << " " << name;
    }
  }
  // two.mpq was the open archive when b.txt was added, so opening it must have ended the turn of
  // one.mpq.
  EXPECT_EQ(ReadMpqFile(one, world.ClientPath() + ".txt"), std::nullopt);
}

TEST(InstallScripts, RegLinesStoreTheirTypes) {
  InstallWorld world;
  world.MakePatch(
      "[reg]\n"
      "K1=N=1=12=34\n"
      "K2=N\n"
      "K3\n"
      "\\K4\\Deep=N=0=x\n"
      "K5=N=7=x\n"
      "K5=M=-1=x\n"
      "K6=X=x=d\n"
      "K6=E==d\n"
      "K6=S=1 =d\n"
      "K7=A=1=abc\n"
      "K7=B=1=$10\n"
      "K7=C=1= 42\n"
      "K7=D=1=42 \n"
      "K7=F=1=-2\n"
      "K8=A=3=1.5\n"
      "K8=B=3=1,5\n"
      "K8=C=2=False\n"
      "K8=D=2=0,5\n"
      "K8=E=4=\n"
      "K8=F=0=%client%\n"
      "=AtRoot=0=r\n",
      {});
  // Unreadable integers and decimals and unknown types do not stop the run; all 22 lines go
  // through.
  EXPECT_EQ(world.Run(), Sequence({RunStart(22), Positions(0, 21), {"done"}}));
  struct Expectation {
    std::string key;
    std::string name;
    std::optional<Value> value;
  };
  // A line without a readable type stores text, so "1 " and "x" both end as strings. "42 " does
  // not read and gives -1, but " 42" gives 42. The leading backslash of "\K4\Deep" is gone in the
  // store, and an empty key means the root itself. The K8 values hold where the user's separator
  // is a comma: "1,5" is 1.5 while "1.5" is stored as 0.
  const std::vector<Expectation> expectations = {
      {"K1", "N", Dword({12, 0, 0, 0})},
      {"K2", "N", Text("")},
      {"K3", "", Text("")},
      {"K4\\Deep", "N", Text("x")},
      {"K5", "N", std::nullopt},
      {"K5", "M", std::nullopt},
      {"K6", "X", Text("d")},
      {"K6", "E", Text("d")},
      {"K6", "S", Text("d")},
      {"K7", "A", Dword({0xFF, 0xFF, 0xFF, 0xFF})},
      {"K7", "B", Dword({16, 0, 0, 0})},
      {"K7", "C", Dword({42, 0, 0, 0})},
      {"K7", "D", Dword({0xFF, 0xFF, 0xFF, 0xFF})},
      {"K7", "F", Dword({0xFE, 0xFF, 0xFF, 0xFF})},
      {"K8", "A", Binary({0, 0, 0, 0, 0, 0, 0, 0})},
      {"K8", "B", Binary({0, 0, 0, 0, 0, 0, 0xF8, 0x3F})},
      {"K8", "C", Dword({0, 0, 0, 0})},
      {"K8", "D", Dword({1, 0, 0, 0})},
      {"K8", "E", Binary({})},
      {"K8", "F", Text("%client%")},
      {"", "AtRoot", Text("r")},
  };
  for (const Expectation& e : expectations) {
    EXPECT_EQ(world.Value(e.key, e.name), e.value) << e.key << " " << e.name;
  }
  // Types 7 and -1 store no value, yet the key of their lines is created.
  EXPECT_TRUE(world.KeyExists("K5"));
}

TEST(InstallScripts, TypeTwoDataThatIsNoBooleanStillCreatesTheKey) {
  InstallWorld world;
  world.MakePatch("[reg]\nK=Before=0=b\nK\\New=Flag=2=yes\nK=After=0=a", {});
  std::vector<std::string> sent = world.Run();
  // Two messages for the start, positions 0 to 2 and the error for the line at index 2.
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent.back().rfind("error 5: ", 0), 0u);
  EXPECT_EQ(world.Value("K", "Before"), Text("b"));
  // The key is made before the data is read, so it exists although its value could not be formed.
  EXPECT_TRUE(world.KeyExists("K\\New"));
  EXPECT_EQ(world.Value("K\\New", "Flag"), std::nullopt);
  // The run ended at the line before, so this value was never stored.
  EXPECT_EQ(world.Value("K", "After"), std::nullopt);
}

TEST(InstallScripts, TargetsWithoutAnAbsoluteFolderLieUnderTheCurrentFolder) {
  InstallWorld world;
  world.MakePatch("[file]\na.txt=plain.txt\na.txt=new\\deeper\\file.txt", {{"a.txt", "A"}});
  EXPECT_EQ(world.Run(), Sequence({RunStart(3), Positions(0, 2), {"done"}}));
  // During the run the launcher's folder is the current one, so relative targets land there and
  // not in the client folder.
  EXPECT_EQ(ReadFileBytes(world.LauncherFolder() / "plain.txt"), "A");
  EXPECT_EQ(ReadFileBytes(world.LauncherFolder() / "new/deeper/file.txt"), "A");
}

TEST(InstallScripts, ATargetIsReplacedWholeAndNothingIsLeftBeside) {
  InstallWorld world;
  // 5000 old bytes against 3 new ones: writing over the start of the file without replacing it
  // would show.
  WriteFileBytes(world.InClient("\\t.txt"), std::string(5000, 'o'));
  world.MakePatch("[file]\na.txt=%client%\\t.txt", {{"a.txt", "new"}});
  EXPECT_EQ(world.Run(), Sequence({RunStart(2), Positions(0, 1), {"done"}}));
  EXPECT_EQ(ReadFileBytes(world.InClient("\\t.txt")), "new");
  // The listing holds the target alone, so a helper file used while replacing it would be found
  // here.
  EXPECT_EQ(world.ClientFiles(), std::vector<std::string>{"t.txt"});
  EXPECT_EQ(world.InstallRecords(), std::vector<std::string>{});
}

TEST(InstallStop, FinishesTheLineInHandThenEndsUnreported) {
  InstallWorld world;
  const std::filesystem::path target = world.InClient("\\t.mpq");
  MakeMpqArchive(target, {{"old.txt", "old"}});
  // The reference for the comparison after the stop, taken while the archive is still untouched.
  const std::string before = ReadFileBytes(target);
  world.MakePatch("[update]\nopen=%client%\\t.mpq\na.txt=first.txt\na.txt=second.txt\nclose=",
                  {{"a.txt", "A"}});
  std::vector<std::string> sent =
      world.Run([](const platform::Notification& notification, std::atomic<bool>& stop) {
        if (notification.number == WM_INSTALL_PROGRESS && notification.wParam == 0 &&
            notification.lParam == 2) {
          stop = true;  // the window closes while line 2 is about to run
        }
      });
  EXPECT_EQ(sent, Sequence({RunStart(5), Positions(0, 2)}));
  // The unfinished archive is put back byte for byte; the next start runs the patch again.
  EXPECT_EQ(ReadFileBytes(target), before);
  // A stopped run, like a failed one, leaves no install record once the archive is restored.
  EXPECT_EQ(world.InstallRecords(), std::vector<std::string>{});
}

}  // namespace
