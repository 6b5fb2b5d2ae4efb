// The settings of a game in a Wine prefix, read straight from the prefix's user.reg when no Wine
// server runs there: the file as Wine 8 saves it, escapes and all, without starting Wine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/registry/registry.h"
#include "platform/text/code_page.h"
#include "platform/wine/wine_prefix.h"
#include "support/temp_dir.h"
#include "update/settings/settings.h"

using namespace update;

namespace {

using platform::RegistryValue;

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The key as Wine writes it: names and texts beyond ASCII as \x escapes of UTF-16 units.
constexpr char kUserReg[] = R"(WINE REGISTRY Version 2
;; All keys relative to \\User\\S-1-5-21-0-0-0-1000

#arch=win64

[Software\\Darrowmere] 1797483381
#time=1dd8de2f5a8c1aa

[Software\\Darrowmere\\Veyrmoor] 1797483381
#time=1dd8de2f5a8c1aa
"clientpath"="C:\\Games\\\x418\x433\x440\x44b"
"version"="0.83.0"
"cr"="A\r\nB\"q\""
"nul"="A\0B"
"expand"=str(2):"%TEMP%\\x"
"multi"=str(7):"a\0\x410\0"
"dword"=dword:000004d2
"short"=hex(4):01,02
"bin"=hex:00,ff,10,00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,\
  15,16
"wide"=hex(2):41,00,1f,04,00,00
"plain"=str:"text"
@="default"
"\x418\x43c\x44f"="name"

[Software\\Darrowmere\\Veyrmoor\\Sub] 1797483381
"version"="not this one"
)";

// One prefix for the whole program: the launcher chooses its registry once.
class WineRegistryFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WriteFileBytes(Prefix() / "user.reg", kUserReg);
    ::setenv("WINEPREFIX", Prefix().c_str(), 1);
    ::setenv("WINE", "/nonexistent/wine", 1);  // reading must not need Wine
    ::unsetenv("VEYRMOOR_REGISTRY");
  }
  static const std::filesystem::path& Prefix() {
    static TempDir prefix;
    return prefix.Path();
  }
};

TEST_F(WineRegistryFile, TheSettingsAreReadFromThePrefixWithoutStartingWine) {
  ASSERT_EQ(platform::ChooseRegistryBackend(), Prefix());
  ASSERT_EQ(platform::ClientWinePrefix(), Prefix());
  ASSERT_FALSE(platform::WineServerRunning(Prefix()));

  const std::optional<LauncherSettings> settings = LoadSettings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->version, "0.83.0");
  EXPECT_EQ(settings->clientPath, "C:\\Games\\\xC8\xE3\xF0\xFB");  // Игры in code page 1251
}

TEST_F(WineRegistryFile, EveryFormWineSavesReadsAsTheAnsiFunctionsGiveIt) {
  using namespace std::string_literals;
  const std::vector<std::pair<std::string, RegistryValue>> cases = {
      {"cr", {platform::kRegSz, Bytes("A\r\nB\"q\"\0"s)}},
      {"nul", {platform::kRegSz, Bytes("A\0B\0"s)}},
      {"expand", {platform::kRegExpandSz, Bytes("%TEMP%\\x\0"s)}},
      {"multi", {platform::kRegMultiSz, Bytes("a\0\xC0\0\0"s)}},
      {"dword", {platform::kRegDword, {0xd2, 0x04, 0, 0}}},
      {"short", {4, {1, 2}}},
      {"bin", {platform::kRegBinary, {0x00, 0xff, 0x10, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                      10,   11,   12,   13, 14, 15, 16, 17, 18, 19, 20, 21, 22}}},
      {"wide", {platform::kRegExpandSz, Bytes("A\xCF\0"s)}},
      {"plain", {platform::kRegSz, Bytes("text\0"s)}},
      {"", {platform::kRegSz, Bytes("default\0"s)}},
      {"\xC8\xEC\xFF", {platform::kRegSz, Bytes("name\0"s)}},
      {"\xE8\xcc\xdf", {platform::kRegSz, Bytes("name\0"s)}},  // имЯ: names ignore case
  };
  platform::Registry registry(platform::RegistryRoot::CurrentUser);
  ASSERT_TRUE(registry.KeyExists("software\\darrowmere"));
  ASSERT_FALSE(registry.KeyExists("Software\\Darrowmere\\Other"));
  ASSERT_TRUE(registry.OpenKey("Software\\Darrowmere\\Veyrmoor", false));
  for (const auto& [name, value] : cases) {
    EXPECT_EQ(registry.QueryValue(name), value) << platform::CodePageToUtf8(name);
  }
  EXPECT_EQ(registry.QueryValue("missing"), std::nullopt);
  EXPECT_FALSE(registry.OpenKey("Software\\Darrowmere\\Missing", false));
}

}  // namespace
