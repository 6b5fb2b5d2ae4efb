// veyrmoor-patch diff on real client trees and real archives, and the patch it makes carried
// out by the launcher's own install worker on a copy of the old client.
#include <gtest/gtest.h>

#include "support/install_world_storm.h"
#include "support/mpq_fixture_storm.h"
#include "support/patch_tool_run.h"
#include "support/temp_dir.h"
#include "update/install/install_script.h"

using namespace update;

namespace {

namespace fs = std::filesystem;

bool Has(const std::string& output, const std::string& expected) {
  return output.find(expected) != std::string::npos;
}

// Creates the parent folders first, so a test can name a file deep in a tree that does not exist
// yet.
void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  WriteFileBytes(file, bytes);
}

// Replaces the caller's maxFileCount with 64, well above the entries the fixtures hold, as the
// install adds an entry to an archive made here.
void Archive(const fs::path& file, const std::vector<MpqFixtureFile>& entries,
             MpqFixtureOptions options = {}) {
  fs::create_directories(file.parent_path());
  options.maxFileCount = 64;
  MakeMpqArchive(file, entries, options);
}

// The names an archive's listfile gives.
std::vector<std::string> ListedNames(const fs::path& archive) {
  // An archive without a readable listfile gives an empty vector, not an error; callers use that
  // to tell whether its entries can be compared by name.
  std::vector<std::string> names;
  for (const std::string& name :
       InstallScriptLines(ReadMpqFile(archive, "(listfile)").value_or("")))
    if (!name.empty()) names.push_back(name);
  return names;
}

// Every file of `expected` but those under `unshipped` is in `actual` with the same bytes; an
// archive that both hold as an archive with a listfile may differ in layout, but not in any
// entry.
void ExpectSameClient(const fs::path& expected, const fs::path& actual, const fs::path& unshipped) {
  // Walks only the expected tree, so files that exist only in the actual one go unnoticed; a test
  // that cares about leftovers checks them itself.
  for (const auto& entry : fs::recursive_directory_iterator(expected)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = entry.path().lexically_relative(expected);
    // Compares the direct parent only: a file in a subfolder of the unshipped folder would still
    // be checked.
    if (relative.parent_path() == unshipped) continue;
    const fs::path copy = actual / relative;
    EXPECT_TRUE(fs::is_regular_file(copy)) << relative;
    // EXPECT_TRUE records the failure but does not stop, so a missing copy is skipped here before
    // anything tries to read it.
    if (!fs::is_regular_file(copy)) continue;
    std::vector<std::string> names = ListedNames(entry.path());
    if (entry.path().extension() == ".mpq" && !names.empty()) {
      for (const std::string& name : names) {
        // The names come from the expected archive. An entry the copy lacks fails the comparison,
        // while an extra one in the copy passes.
        EXPECT_EQ(ReadMpqFile(copy, name), ReadMpqFile(entry.path(), name))
            << relative << ": " << name;
      }
    } else {
      EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(entry.path())) << relative;
    }
  }
}

// Builds an old and a new client tree in which each difference stands for one case the diff must
// handle: changed, added, removed, or a file turned into a folder. Googletest makes a fresh
// fixture for each test, so no output folder carries over between tests.
class PatchDiffTest : public ::testing::Test {
 public:
  void SetUp() override {
    const fs::path before = dir_ / "old/Veyrmoor Client";
    const fs::path after = dir_ / "new/Veyrmoor Client";
    for (const fs::path& client : {before, after}) {
      Write(client / "launcher.exe", "MZ the same launcher");
      Archive(client / "Data/same.mpq", {{"a.txt", RandomBytes(3000, 1), true}});
    }
    Write(before / "readme.txt", "old readme");
    Write(after / "readme.txt", "the new readme, longer");
    // Both versions are four bytes long, so a diff that compared only sizes would miss the change.
    Write(before / "same size.txt", "aaaa");
    Write(after / "same size.txt", "bbbb");
    Write(before / "old only.txt", "removed in the new client");
    Write(before / "Logs", "a file that becomes a folder");
    Write(after / "Logs/today.log", "inside the new folder");
    Write(after / "Карты/новая карта.txt", "Cyrillic and a space");
    // Script lines put an equals sign between source and target, so this name tests that the
    // separator is not confused with it.
    Write(after / "a=b.txt", "an equals sign in the name");

    const std::string banner = RandomBytes(5000, 2);
    Archive(before / "Data/common.mpq", {{"Interface\\Banner.txt", banner, true},
                                         {"Interface\\Changed.txt", "old text", true},
                                         {"Sound\\Click.wav", RandomBytes(4000, 3), true, true},
                                         {"Models\\Gone.m2", "removed entry", true}});
    // Against the old archive, Banner is unchanged, Changed and Click.wav differ (Click.wav at the
    // same 4000 bytes), the .blp entry is new and Gone.m2 is dropped.
    Archive(after / "Data/common.mpq",
            {{"Interface\\Banner.txt", banner, true},
             {"Interface\\Changed.txt", "new text, longer", true},
             {"Sound\\Click.wav", RandomBytes(4000, 4), true, true},
             {"Interface\\Новый значок.blp", RandomBytes(700, 5), false, true}});
    Archive(before / "Data/big.mpq",
            {{"Kept.dat", RandomBytes(9000, 6), true}, {"Grown.dat", "small", false, true}},
            {.formatVersion = 2});
    Archive(after / "Data/big.mpq",
            {{"Kept.dat", RandomBytes(9000, 6), true},
             {"Grown.dat", RandomBytes(20000, 7), false, true}},
            {.formatVersion = 2});
    // Without a listfile the entries cannot be named, so the diff warns and the archive has to be
    // replaced as a whole file.
    Archive(before / "Data/nolist.mpq", {{"x.dat", "old"}}, {.listfile = false});
    Archive(after / "Data/nolist.mpq", {{"x.dat", "new"}}, {.listfile = false});
    Archive(after / "Data/ru-RU/patch-ru.mpq", {{"Локаль.txt", "new archive", true}});
  }

  // Writes to the same "out" folder each time; a second call in one test fails unless that folder
  // is removed first.
  ToolRun Diff(const std::string& options = {}) {
    return RunTool("diff " + options + " " + Quote(dir_ / "old") + " " + Quote(dir_ / "new") + " " +
                   Quote(dir_ / "out"));
  }

  TempDir dir_;
};

TEST_F(PatchDiffTest, ThePatchTurnsACopyOfTheOldClientIntoTheNewOne) {
  Write(dir_ / "reg.txt", "[reg]\r\nSOFTWARE\\Darrowmere\\Veyrmoor Client=Build=1=86\r\n");
  ToolRun diff = Diff("--reg " + Quote(dir_ / "reg.txt"));
  // Status 0 is expected although the trees produce warnings: differences a script cannot express
  // do not fail the diff.
  ASSERT_EQ(diff.status, 0) << diff.output;

  const std::string before = (dir_ / "old/Veyrmoor Client").string();
  const std::string after = (dir_ / "new/Veyrmoor Client").string();
  for (const std::string& expected : {
           before + "/old only.txt: warning: is in the old client but not in the new one",
           after + "/Logs: warning: is a file in the old client and a folder in the new one",
           after + "/Data/common.mpq: warning: entry \"Models\\Gone.m2\" is in the old archive "
                   "but not in the new one",
           after + "/Data/nolist.mpq: warning: has no listfile",
       }) {
    EXPECT_TRUE(Has(diff.output, expected)) << expected << "\n" << diff.output;
  }

  const std::string script = ReadFileBytes(dir_ / "out/install_info.txt");
  // Some of these strings span lines to pin the order: big.mpq is opened right after [update], and
  // [reg] follows the last close. The a=b.txt string starts at the separator, so the source name
  // before it is left open.
  for (const char* line : {
           "[file]\r\n",
           "Veyrmoor Client\\readme.txt=%client%\\Veyrmoor Client\\readme.txt\r\n",
           "Veyrmoor Client\\Карты\\новая карта.txt=%client%\\Veyrmoor Client\\Карты\\новая "
           "карта.txt\r\n",
           "=%client%\\Veyrmoor Client\\a=b.txt\r\n",
           "Veyrmoor Client\\Data\\ru-RU\\patch-ru.mpq=%client%\\Veyrmoor "
           "Client\\Data\\ru-RU\\patch-ru.mpq\r\n",
           "[update]\r\nopen=%client%\\Veyrmoor Client\\Data\\big.mpq\r\n",
           "open=%client%\\Veyrmoor Client\\Data\\common.mpq\r\n",
           "Veyrmoor Client\\Data\\common.mpq\\Interface\\Новый значок.blp=Interface\\Новый "
           "значок.blp\r\n",
           "close=\r\n[reg]\r\nSOFTWARE\\Darrowmere\\Veyrmoor Client=Build=1=86\r\n",
       }) {
    EXPECT_TRUE(Has(script, line)) << line << "\n" << script;
  }
  for (const char* unchanged : {"launcher.exe", "Banner.txt", "same.mpq", "Kept.dat", "Logs"}) {
    EXPECT_FALSE(Has(script, unchanged)) << unchanged << "\n" << script;
  }

  ToolRun build = RunTool("build " + Quote(dir_ / "out") + " " + Quote(dir_ / "patch.mpq"));
  ASSERT_EQ(build.status, 0) << build.output;

  InstallWorld world;
  fs::copy(dir_ / "old", world.ClientPath(), fs::copy_options::recursive);
  // copy_file does not create folders, and the patch must be in place before the worker runs.
  fs::create_directories(world.PatchPath().parent_path());
  fs::copy_file(dir_ / "patch.mpq", world.PatchPath());
  std::vector<std::string> sent = world.Run();
  ASSERT_EQ(sent.back(), "done") << sent.back();

  // Guards the next check: if the listfile could not be read, the archive would be compared byte
  // for byte instead of entry by entry.
  ASSERT_EQ(ListedNames(dir_ / "new/Veyrmoor Client/Data/common.mpq").size(), 4u);
  ExpectSameClient(dir_ / "new", world.ClientPath(), "Veyrmoor Client/Logs");
  // What a script cannot do stays undone, as the warnings said.
  EXPECT_TRUE(fs::is_regular_file(world.InClient("\\Veyrmoor Client\\old only.txt")));
  EXPECT_TRUE(fs::is_regular_file(world.InClient("\\Veyrmoor Client\\Logs")));
  EXPECT_EQ(ReadMpqFile(world.InClient("\\Veyrmoor Client\\Data\\common.mpq"), "Models\\Gone.m2"),
            "removed entry");
  // Type 1 in the script line becomes a DWORD, and 86 is stored as four bytes, lowest first.
  EXPECT_EQ(world.Value("SOFTWARE\\Darrowmere\\Veyrmoor Client", "Build"),
            (platform::RegistryValue{platform::kRegDword, {86, 0, 0, 0}}));
}

TEST_F(PatchDiffTest, RegistryLinesAreCheckedAndAnOutputFolderIsNeverReused) {
  struct Case {
    const char* lines;
    const char* expected;
  } cases[] = {
      {"K=V=2=yes\r\n", "out/install_info.txt:18: error: data \"yes\" is not a boolean"},
      {"[file]\r\nx=y\r\n", "\"[file]\" would begin another section; --reg takes [reg] lines"},
  };
  for (const Case& c : cases) {
    // Clears what an earlier case may have left; otherwise the diff would stop at the existing
    // folder and not reach the registry lines.
    fs::remove_all(dir_ / "out");
    Write(dir_ / "reg.txt", c.lines);
    ToolRun diff = Diff("--reg " + Quote(dir_ / "reg.txt"));
    EXPECT_EQ(diff.status, 1) << c.lines << diff.output;
    EXPECT_TRUE(Has(diff.output, c.expected)) << c.expected << "\n" << diff.output;
  }
  fs::remove_all(dir_ / "out");
  // The first run must succeed, so that the refusal below can only come from the folder it left
  // behind.
  ASSERT_EQ(Diff().status, 0);
  ToolRun again = Diff();
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(Has(again.output, "already exists")) << again.output;
}

}  // namespace
