// The launcher beside a game installed in a Wine prefix, as a Linux player has it, against the
// real Wine: one throw-away prefix for the whole program (making one takes tens of seconds), the
// settings written there as the game's installer writes them, and a small Windows program
// (tests/wine/probe.cpp) that looks at the registry and the files from inside the prefix, as the
// game would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process/launch.h"
#include "platform/registry/registry.h"
#include "platform/text/code_page.h"
#include "platform/text/locale.h"
#include "platform/wine/wine_prefix.h"
#include "support/temp_dir.h"
#include "update/install/install_steps.h"
#include "update/settings/settings.h"
#include "update/site/server_info.h"

#ifndef VEYRMOOR_WINE_PROBE
#define VEYRMOOR_WINE_PROBE ""
#endif

using namespace update;

namespace {

namespace fs = std::filesystem;
using platform::RegistryValue;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string WineLoader() {
  const char* wine = std::getenv("VEYRMOOR_WINE");
  return wine != nullptr && *wine != '\0' ? wine : "/usr/lib/wine/wine64";
}

// Texts in the players' code page, written here in UTF-8.
std::string Ansi(std::string_view utf8) {
  std::string bytes;
  EXPECT_TRUE(platform::Utf8ToCodePage(utf8, bytes)) << utf8;
  return bytes;
}

class WinePrefix : public ::testing::Environment {
 public:
  static fs::path Root() { return root_; }
  static fs::path Prefix() { return root_ / "prefix"; }
  static fs::path DriveC() { return Prefix() / "drive_c"; }

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "veyrmoor-wine-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "home");
    // Everything a player's session would hold, before the launcher makes its one choice.
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("WINEPREFIX", Prefix().c_str(), 1);
    ::setenv("WINE", WineLoader().c_str(), 1);
    ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);  // no Mono or Gecko installer
    ::setenv("WINEDEBUG", "-all", 1);
    ::unsetenv("VEYRMOOR_REGISTRY");
    // The players' Russian locale: ANSI code page 1251 inside Wine.
    if (locale_t russian = ::newlocale(LC_ALL_MASK, "ru_RU.UTF-8", static_cast<locale_t>(0))) {
      ::freelocale(russian);
      ::setenv("LC_ALL", "ru_RU.UTF-8", 1);
      russian_ = true;
    }
    ASSERT_EQ(platform::RunWine(Prefix(), {"wineboot", "--init"}), 0);
    // What the game's installer leaves behind.
    InstallerSets("version", "0.83.0");
    InstallerSets("clientpath", "C:\\Games");
    fs::create_directories(DriveC() / "Games" / "Veyrmoor Client");
  }

  void TearDown() override {
    StopWine();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  static void InstallerSets(const std::string& name, const std::string& value) {
    ASSERT_EQ(platform::RunWine(Prefix(), {"reg", "add", "HKCU\\Software\\Darrowmere\\Veyrmoor",
                                           "/v", name, "/t", "REG_SZ", "/d", value, "/f"}),
              0);
  }

  // Ends the prefix's server and every program in it; it saves its registry on the way out.
  static void StopWine() {
    const std::string command = "WINEPREFIX='" + Prefix().string() + "' '" +
                                (fs::path(WineLoader()).parent_path() / "wineserver").string() +
                                "' -k >/dev/null 2>&1";
    [[maybe_unused]] int status = std::system(command.c_str());
  }

  static bool Russian() { return russian_; }

 private:
  static inline fs::path root_;
  static inline bool russian_ = false;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new WinePrefix);

// Runs the probe in the prefix and returns what it wrote.
std::string Probe(const std::vector<std::string>& arguments) {
  const fs::path out = WinePrefix::Root() / "probe.txt";
  fs::remove(out);
  std::optional<std::string> outPath = platform::WindowsPathOf(WinePrefix::Prefix(), out);
  EXPECT_TRUE(outPath);
  std::vector<std::string> command = {VEYRMOOR_WINE_PROBE, outPath.value_or("")};
  command.insert(command.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(platform::RunWine(WinePrefix::Prefix(), command), 0);
  std::ifstream in(out, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char byte[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(byte, sizeof byte, "%02x", b);
    text += byte;
  }
  return text;
}

TEST(WinePrefixChoice, APrefixThatHoldsTheSettingsKeyIsTheLaunchersRegistry) {
  // Decided once, at the first use, and this program's environment points at the prefix.
  EXPECT_EQ(platform::ClientWinePrefix(), WinePrefix::Prefix());

  // With the server still running, the installer's key may not be in the files yet.
  EXPECT_EQ(platform::ChooseRegistryBackend(), WinePrefix::Prefix());
  WinePrefix::StopWine();
  EXPECT_FALSE(platform::WineServerRunning(WinePrefix::Prefix()));
  EXPECT_EQ(platform::ChooseRegistryBackend(), WinePrefix::Prefix());

  {
    ScopedEnvironment store("VEYRMOOR_REGISTRY", (WinePrefix::Root() / "store.reg").string());
    EXPECT_EQ(platform::ChooseRegistryBackend(), std::nullopt) << "the text store was asked for";
  }
  {
    TempDir other;
    ScopedEnvironment elsewhere("WINEPREFIX", other.Path().string());
    EXPECT_EQ(platform::ChooseRegistryBackend(), std::nullopt) << "no prefix there";
  }
  {
    ScopedEnvironment noPrefix("WINEPREFIX", std::nullopt);
    EXPECT_EQ(platform::DefaultWinePrefix(), WinePrefix::Root() / "home" / ".wine");
  }
}

TEST(WinePrefixSettings, TheInstallersSettingsAreReadAndTheRealmListLandsInDriveC) {
  WinePrefix::InstallerSets("version", "0.83.0");
  // No Wine running: the launcher reads what Wine saved, without starting it.
  WinePrefix::StopWine();

  const std::optional<LauncherSettings> settings = LoadSettings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->version, "0.83.0");
  EXPECT_EQ(settings->clientPath, "C:\\Games");

  ServerInfoList info;
  info.Load("server=set realmlist 127.0.0.1\r\n");
  WriteRealmList(info, settings->clientPath);
  EXPECT_EQ(ReadFileBytes(WinePrefix::DriveC() / "Games" / "Veyrmoor Client" / "realmlist.wtf"),
            "set realmlist 127.0.0.1");
}

TEST(WinePrefixSettings, TheNewVersionIsStoredWhileAWindowsProgramRunsInThePrefix) {
  // A program that keeps the prefix's server busy for a while, as the game would.
  const fs::path running = WinePrefix::Root() / "running.txt";
  std::jthread program([&] {
    platform::RunWine(
        WinePrefix::Prefix(),
        {VEYRMOOR_WINE_PROBE, platform::WindowsPathOf(WinePrefix::Prefix(), running).value_or(""),
         "wait", "8000"});
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(running) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(fs::exists(running));
  EXPECT_TRUE(platform::WineServerRunning(WinePrefix::Prefix()));

  SaveVersion("0.84.0");
  const std::optional<LauncherSettings> settings = LoadSettings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->version, "0.84.0");
  EXPECT_EQ(settings->clientPath, "C:\\Games")
      << "clientpath is the installer's, never the launcher's";
}

TEST(WinePrefixRegistry, ScriptValuesOfEveryTypeReachTheGameByteForByte) {
  platform::SetUserNumberFormat({",", " "});
  struct Case {
    std::string name;
    std::string type;  // the "[reg]" line's type field
    std::string data;
    std::string expected;  // what RegQueryValueExA gives a 32-bit game: "TYPE:HEX"
  };
  const auto text = [](const std::string& bytes) {
    return "1:" + Hex(std::vector<std::uint8_t>(bytes.begin(), bytes.end())) + "00";
  };
  const std::vector<Case> cases = {
      {"Path", "0", "%client%", text("%client%")},
      {"Build", "1", "1234", "4:d2040000"},
      {"Patched", "2", "true", "4:01000000"},
      {"Scale", "3", "1,5", "3:000000000000f83f"},
      {"Tag", "4", "AB", "3:4142"},
      {"Empty tag", "4", "", "3:"},
      {Ansi("Имя"), "0", Ansi("Ёлка \"в\" лесу\\"), text(Ansi("Ёлка \"в\" лесу\\"))},
  };
  // One start of Wine for the whole patch, as an install stores its values.
  platform::RegistryWriteBatch batch;
  for (const Case& c : cases) {
    WriteScriptRegistryValue("SOFTWARE\\Example\\Game", c.name, c.type, c.data);
  }
  // A type that stores nothing still makes the key.
  WriteScriptRegistryValue("SOFTWARE\\Example\\Keyed", "nothing", "7", "x");
  platform::ResetUserNumberFormat();
  // Types a script cannot write, through the same registry.
  const std::vector<std::pair<std::string, RegistryValue>> more = {
      {"expand", {platform::kRegExpandSz, {'%', 'T', '%', 0}}},
      {"multi", {platform::kRegMultiSz, {'a', 0, 0xc0, 0, 0}}},
      {"qword", {platform::kRegQword, {1, 2, 3, 4, 5, 6, 7, 0x80}}},
      {"none", {platform::kRegNone, {}}},
      {"long", {platform::kRegBinary, std::vector<std::uint8_t>(100, 0xab)}},
  };
  {
    platform::Registry registry(platform::RegistryRoot::LocalMachine);
    ASSERT_TRUE(registry.OpenKey("SOFTWARE\\Example\\Game", true));
    for (const auto& [name, value] : more) registry.WriteValue(name, value.type, value.data);
  }
  batch.Commit();

  std::vector<std::string> names = {"registry", "SOFTWARE\\Example\\Game"};
  std::string expected;
  for (const Case& c : cases) {
    names.push_back(platform::CodePageToUtf8(c.name));
    expected += c.name + "=" + c.expected + "\n";
  }
  for (const auto& [name, value] : more) {
    names.push_back(name);
    expected += name + "=" + std::to_string(value.type) + ":" + Hex(value.data) + "\n";
  }
  if (WinePrefix::Russian()) {
    EXPECT_EQ(Probe(names), expected);
  } else {
    ADD_FAILURE() << "no ru_RU.UTF-8 locale (scripts/install-deps makes it): the game's view of "
                     "Cyrillic texts is not checked";
  }

  // And the launcher reads back what it wrote.
  platform::Registry registry(platform::RegistryRoot::LocalMachine);
  ASSERT_TRUE(registry.OpenKey("software\\example\\game", false));
  for (const auto& [name, value] : more) EXPECT_EQ(registry.QueryValue(name), value) << name;
  EXPECT_EQ(registry.ReadString(Ansi("ИМЯ")), Ansi("Ёлка \"в\" лесу\\"));
  EXPECT_EQ(registry.QueryValue("missing"), std::nullopt);
  EXPECT_FALSE(registry.OpenKey("SOFTWARE\\Example\\Nothing", false));
  EXPECT_TRUE(registry.KeyExists("SOFTWARE\\Example\\Keyed"));
  EXPECT_TRUE(registry.OpenKey("SOFTWARE\\Example\\Keyed", false));
  EXPECT_EQ(registry.QueryValue("nothing"), std::nullopt);
}

TEST(WinePrefixPaths, ACyrillicTargetLandsUnderTheNameAWindowsProgramFinds) {
  ASSERT_TRUE(WinePrefix::Russian()) << "no ru_RU.UTF-8 locale (scripts/install-deps makes it)";
  // A folder the game's installer made, named in another letter case than the script's.
  const fs::path client = WinePrefix::DriveC() / "Games" / "Veyrmoor Client";
  fs::create_directories(client / "Данные");
  const std::string clientPath = "C:\\Games";

  WriteTargetFile(clientPath + Ansi("\\veyrmoor client\\ДАННЫЕ\\Новая карта.txt"),
                  std::vector<std::uint8_t>{'m', 'a', 'p'});

  EXPECT_EQ(ReadFileBytes(client / "Данные" / "Новая карта.txt"), "map");
  EXPECT_EQ(Probe({"file", "C:\\Games\\Veyrmoor Client\\данные\\новая КАРТА.txt"}), "found:map");
}

TEST(WinePrefixLaunch, TheGameStartsThroughWineInItsPrefixWithOrWithoutTheExecutableBit) {
  const fs::path client = WinePrefix::DriveC() / "Games" / "Veyrmoor Client";
  fs::copy_file(VEYRMOOR_WINE_PROBE, client / "launcher.exe", fs::copy_options::overwrite_existing);
  // The launcher's own environment may name another prefix, or none.
  ScopedEnvironment elsewhere("WINEPREFIX", (WinePrefix::Root() / "elsewhere").string());
  for (bool executable : {false, true}) {
    SCOPED_TRACE(executable ? "executable" : "not executable");
    fs::permissions(client / "launcher.exe", executable
                                                 ? fs::perms::owner_all
                                                 : fs::perms::owner_read | fs::perms::owner_write);
    fs::remove(client / "record.txt");

    platform::StartProgram("C:\\Games\\Veyrmoor Client\\launcher.exe", "-runonce",
                           "C:\\Games\\Veyrmoor Client\\");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(client / "record.txt") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::vector<std::string> record;
    std::ifstream in(client / "record.txt");
    for (std::string line; std::getline(in, line);) record.push_back(line);
    EXPECT_THAT(record, ElementsAre("C:\\Games\\Veyrmoor Client", "-runonce",
                                    "WINEPREFIX=" + WinePrefix::Prefix().string()));
  }
}

TEST(WinePrefixLaunch, WithoutWineTheGameCannotStartAndThePlayerIsToldWhy) {
  const fs::path client = WinePrefix::DriveC() / "Games" / "Veyrmoor Client";
  fs::copy_file(VEYRMOOR_WINE_PROBE, client / "launcher.exe", fs::copy_options::overwrite_existing);
  TempDir emptyFolder;
  ScopedEnvironment noWine("WINE", std::nullopt);
  ScopedEnvironment path("PATH", emptyFolder.Path().string());
  try {
    platform::StartProgram("C:\\Games\\Veyrmoor Client\\launcher.exe", "-runonce",
                           "C:\\Games\\Veyrmoor Client\\");
    ADD_FAILURE() << "no error";
  } catch (const platform::LaunchError& error) {
    EXPECT_THAT(error.what(), HasSubstr("C:\\Games\\Veyrmoor Client\\launcher.exe"));
    EXPECT_THAT(error.what(), HasSubstr("Wine is not installed"));
  }
}

}  // namespace
