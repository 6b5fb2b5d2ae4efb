// What Windows hands the launcher for the screen reaches it as UTF-8 whatever the ANSI code
// page: the locale's separators in the size label, the system's reasons after "Message: ",
// and Cyrillic client folders in error details. Run in the Russian locale (code page 1251),
// where each of them used to come out as single bytes of that code page.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/text/display_text.h"
#include "platform/text/locale.h"
#include "support/temp_dir.h"
#include "update/controller/format_size.h"
#include "update/controller/install_error_text.h"
#include "update/install/install_steps.h"

using namespace update;

namespace {

bool IsUtf8(const std::string& text) {
  return text.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0) > 0;
}

// True when the text holds a letter of the Russian alphabet, written in UTF-8.
bool HasCyrillic(const std::string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead == 0xD0 || lead == 0xD1) return true;
  }
  return false;
}

bool RussianUser() {
  return PRIMARYLANGID(LANGIDFROMLCID(GetUserDefaultLCID())) == LANG_RUSSIAN && GetACP() == 1251;
}

// "Игры" (games), a client folder's name, in code page 1251 and in UTF-8.
constexpr char kGamesAnsi[] = "\xC8\xE3\xF0\xFB";
constexpr char kGamesUtf8[] = "\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B";

class DisplayText : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RussianUser()) GTEST_SKIP() << "the user's locale is not Russian with code page 1251";
  }
};

TEST_F(DisplayText, TheSizeLabelGroupsDigitsWithTheLocalesSeparatorInUtf8) {
  platform::ResetUserNumberFormat();
  // The Russian locale groups with a no-break space, U+00A0, and writes a decimal comma.
  EXPECT_EQ(platform::UserNumberFormat().thousandsSeparator, "\xC2\xA0");
  EXPECT_EQ(platform::UserNumberFormat().decimalSeparator, ",");
  EXPECT_EQ(FormatSize(1048575),
            "1\xC2\xA0"
            "024,00 kB");
  EXPECT_EQ(FormatSize(1073741823),
            "1\xC2\xA0"
            "024,00 MB");
}

TEST_F(DisplayText, SystemReasonsAreUtf8InTheUsersLanguage) {
  for (unsigned long code :
       {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL}) {
    SCOPED_TRACE(code);
    const std::string reason = platform::SystemErrorText(code);
    EXPECT_TRUE(IsUtf8(reason)) << reason;
    EXPECT_TRUE(HasCyrillic(reason)) << reason;
    EXPECT_FALSE(reason.ends_with("\n") || reason.ends_with(" ") || reason.ends_with("."))
        << reason;
  }
  EXPECT_EQ(platform::SystemErrorText(0xDEADBEEF), "error 3735928559");
}

TEST_F(DisplayText, TextInTheAnsiCodePageBecomesUtf8) {
  const struct {
    std::string system;
    std::string display;
  } cases[] = {
      {"", ""},
      {"patches\\patch_0_84_0.mpq", "patches\\patch_0_84_0.mpq"},
      {std::string("C:\\") + kGamesAnsi + "\\Veyrmoor",
       std::string("C:\\") + kGamesUtf8 + "\\Veyrmoor"},
      {"\xA0\xB9", "\xC2\xA0\xE2\x84\x96"},  // no-break space, numero sign
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::DisplayTextFromSystem(c.system), c.display);
  }
  EXPECT_EQ(platform::DisplayPath(std::filesystem::path(L"C:\\\u0418\u0433\u0440\u044B")),
            std::string("C:\\") + kGamesUtf8);
}

// A file error names the Cyrillic folder and gives the system's reason, both readable.
TEST_F(DisplayText, AFileErrorNamesACyrillicFolderInUtf8) {
  TempDir folder;
  const std::filesystem::path games = folder / L"\u0418\u0433\u0440\u044B";
  try {
    platform::ReplaceFile(games / "missing" / "realmlist.wtf", "set realmlist 127.0.0.1\r\n");
    FAIL() << "a file in a folder that does not exist was written";
  } catch (const platform::FileError& error) {
    const std::string message = error.what();
    EXPECT_TRUE(IsUtf8(message)) << message;
    EXPECT_NE(message.find(std::string(kGamesUtf8) + "\\missing\\realmlist.wtf"), std::string::npos)
        << message;
    EXPECT_TRUE(HasCyrillic(message.substr(message.find("': ")))) << message;
  }
}

// The detail of an install error, shown after its Russian explanation: the target from the
// script (in a client folder named in code page 1251) and the system's reason, all UTF-8.
TEST_F(DisplayText, AnInstallErrorDetailNamesACyrillicTargetInUtf8) {
  TempDir folder;
  std::filesystem::create_directory(folder / L"\u0418\u0433\u0440\u044B");
  WriteFileBytes(folder / L"\u0418\u0433\u0440\u044B" / "Data", "a file, not a folder");
  // The script's target as the launcher takes it: in the code page, the temporary folder too.
  const std::string games = LauncherPathText(folder.Path()) + "\\" + kGamesAnsi;
  const struct {
    std::string target;
    std::string reason;  // how the detail ends, when the system's words are known
  } cases[] = {
      // Its folder cannot be made below a file.
      {games + "\\Data\\Interface\\FrameXML.toc", ""},
      // A folder stands where the file would go: the system's reason, once converted.
      {games, platform::SystemErrorText(ERROR_ACCESS_DENIED)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::DisplayTextFromSystem(c.target));
    try {
      WriteTargetFile(c.target, std::vector<std::uint8_t>{'x'});
      ADD_FAILURE() << "the target was written";
    } catch (const InstallFailure& failure) {
      EXPECT_EQ(failure.Code(), kInstallCannotWrite);
      const std::string shown = InstallErrorExplanation(failure.Code(), failure.Detail());
      EXPECT_TRUE(IsUtf8(shown)) << shown;
      EXPECT_NE(shown.find(kGamesUtf8), std::string::npos) << shown;
      EXPECT_TRUE(shown.ends_with(c.reason + "\")")) << shown;
    }
  }
}

}  // namespace
