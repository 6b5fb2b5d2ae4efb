// The install worker's disk and registry steps on their own, as the Windows build runs them.
#include "update/install/install_steps.h"

#include <gtest/gtest.h>

#include "platform/text/display_text.h"
#include "platform/text/locale.h"
#include "support/temp_dir.h"

using namespace update;

namespace {

// Copies by iterator, so NUL bytes inside the text are kept.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A target as a script writes it: the folder in the launcher's form, then the tail.
std::string LauncherForm(const std::filesystem::path& folder, std::string_view tail) {
  // The tail brings its own leading backslash; nothing is put between the two parts.
  return LauncherPathText(folder) + std::string(tail);
}

TEST(InstallSteps, TargetsAreWrittenWholeWithTheirFolders) {
  TempDir folder;
  struct Case {
    std::string target;
    std::filesystem::path written;
  };
  const std::vector<Case> cases = {
      {LauncherForm(folder.Path(), "\\new\\deeper\\a.txt"), folder / "new" / "deeper" / "a.txt"},
      {LauncherForm(folder.Path(), "\\existing.txt"), folder / "existing.txt"},
  };
  // The old content is 100 bytes and the new one 11, so a write that did not shorten the file
  // would leave a visible tail of "o".
  WriteFileBytes(folder / "existing.txt", std::string(100, 'o'));
  for (const Case& c : cases) {
    WriteTargetFile(c.target, Bytes("new content"));
    EXPECT_EQ(ReadFileBytes(c.written), "new content") << c.target;
  }
  WriteTargetFile(LauncherForm(folder.Path(), "\\empty.txt"), {});
  EXPECT_EQ(ReadFileBytes(folder / "empty.txt"), "");
}

TEST(InstallSteps, RelativeTargetsLieUnderTheCurrentFolder) {
  TempDir folder;
  {
    // The current folder is changed for the writes alone; the checks after the block use the full
    // path and do not depend on it.
    CurrentFolder inFolder(folder.Path());
    WriteTargetFile("plain.txt", Bytes("p"));
    WriteTargetFile("sub\\dir\\file.txt", Bytes("f"));
  }
  // A bare name has no folder part, so the step that makes the target's folders must cope with
  // having none to make.
  EXPECT_EQ(ReadFileBytes(folder / "plain.txt"), "p");
  EXPECT_EQ(ReadFileBytes(folder / "sub" / "dir" / "file.txt"), "f");
}

TEST(InstallSteps, AnUnwritableTargetFailsWithCodeFiveAndKeepsTheOldFile) {
  TempDir folder;
  WriteFileBytes(folder / "blocker", "a file where a folder should be");
  std::filesystem::create_directories(folder / "a folder");
  // Two ways to fail: the parent of the first target is a plain file, so no folder can be made
  // there, and the second target is itself a folder.
  for (const std::string& target : {LauncherForm(folder.Path(), "\\blocker\\x.txt"),
                                    LauncherForm(folder.Path(), "\\a folder")}) {
    try {
      WriteTargetFile(target, Bytes("x"));
      // Without this, a write that threw nothing would let the test pass.
      ADD_FAILURE() << target << " was written";
    } catch (const InstallFailure& failure) {
      EXPECT_EQ(failure.Code(), kInstallCannotWrite);
      // The detail is expected to show the path in its display form, not in the launcher form the
      // target was given in.
      EXPECT_NE(failure.Detail().find(platform::DisplayPath(folder.Path())), std::string::npos)
          << failure.Detail();
    }
  }
  EXPECT_EQ(ReadFileBytes(folder / "blocker"), "a file where a folder should be");
  // The exact listing also proves that no half-written or temporary file stays in the folder.
  EXPECT_EQ(FileNamesIn(folder.Path()), (std::vector<std::string>{"a folder", "blocker"}));
}

TEST(InstallSteps, RegistryValuesOfEachType) {
  // The "1,5" case needs a comma as separator. The format is put back at the end of the body, so
  // an ASSERT added in between would return early and leave the comma set for later tests.
  platform::SetUserNumberFormat({",", ""});
  struct Case {
    std::string type;
    std::string data;
    std::optional<platform::RegistryValue> value;
  };
  using platform::kRegBinary, platform::kRegDword, platform::kRegSz;
  // Numbers are stored low byte first: 1234 is 0x04D2, hence D2 04 00 00, and the double 1.5 ends
  // in F8 3F. Type 0 text gains a closing NUL, type 4 bytes do not. An unreadable integer is
  // stored as -1 and an unreadable decimal as 0, while types 5 and -1 give no value at all.
  const std::vector<Case> cases = {
      {"0", "%client%", platform::RegistryValue{kRegSz, Bytes(std::string("%client%\0", 9))}},
      {"", "", platform::RegistryValue{kRegSz, {0}}},
      {"1 ", "d", platform::RegistryValue{kRegSz, {'d', 0}}},
      {"1", "1234", platform::RegistryValue{kRegDword, {0xD2, 0x04, 0, 0}}},
      {"1", "abc", platform::RegistryValue{kRegDword, {0xFF, 0xFF, 0xFF, 0xFF}}},
      {"$1", "$10", platform::RegistryValue{kRegDword, {0x10, 0, 0, 0}}},
      {"2", "true", platform::RegistryValue{kRegDword, {1, 0, 0, 0}}},
      {"2", "0", platform::RegistryValue{kRegDword, {0, 0, 0, 0}}},
      {"3", "1,5", platform::RegistryValue{kRegBinary, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}}},
      {"3", "1.5", platform::RegistryValue{kRegBinary, {0, 0, 0, 0, 0, 0, 0, 0}}},
      {"4", "AB", platform::RegistryValue{kRegBinary, {0x41, 0x42}}},
      {"4", "", platform::RegistryValue{kRegBinary, {}}},
      {"5", "x", std::nullopt},
      {"-1", "x", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScriptRegistryValue("K", "N", c.type, c.data), c.value) << c.type << " " << c.data;
  }
  try {
    ScriptRegistryValue("SOFTWARE\\Game", "Patched", "2", "yes");
    ADD_FAILURE() << "yes read as a boolean";
  } catch (const InstallFailure& failure) {
    EXPECT_EQ(failure.Code(), kInstallCannotWrite);
    EXPECT_EQ(failure.Detail(),
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Game: 'Patched': 'yes' is not a valid boolean value");
  }
  platform::ResetUserNumberFormat();
}

}  // namespace
