// ctest-labels: threaded
// The support log on its own: what a line holds, the two files and their cap, a folder that
// cannot be written. Runs in the Windows stage too, where it reads back what it wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/log.h"
#include "platform/log/system_info.h"
#include "platform/trust/signature.h"
#include "platform/window/message_box.h"
#include "support/temp_dir.h"
#include "update/controller/start_log.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> LinesOf(const fs::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFileBytes(file));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // Windows line ends
    lines.push_back(line);
  }
  return lines;
}

// "2026-12-17 13:40:01.123Z 4711 main INFO text": UTC to the millisecond, the thread's id and
// name, the level.
const std::regex kLinePattern(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}Z \d+ (\S+) (\S+) (.*))");

TEST(SupportLog, ALineHoldsTheUtcTimeToTheMillisecondTheThreadTheLevelAndTheText) {
  TempDir folder;
  {
    platform::LogFile log(folder.Path());
    ASSERT_TRUE(log.IsOpen());
    platform::SetLogThreadName("main");
    platform::LogInfo("box [Veyrmoor Client]: Ошибка загрузки\r\nType: HttpStatusError");
    platform::LogDebug("per-chunk detail stays out at the default level");
    std::thread([] {
      platform::SetLogThreadName("download");
      platform::LogError("download failed");
    }).join();
    log.Flush();
    const std::vector<std::string> lines = LinesOf(folder / platform::kLogFileName);
    ASSERT_EQ(lines.size(), 2u) << ReadFileBytes(folder / platform::kLogFileName);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, kLinePattern)) << lines[0];
    EXPECT_EQ(match[1], "main");
    EXPECT_EQ(match[2], "INFO");
    EXPECT_EQ(match[3], "box [Veyrmoor Client]: Ошибка загрузки | Type: HttpStatusError");
    ASSERT_TRUE(std::regex_match(lines[1], match, kLinePattern)) << lines[1];
    EXPECT_EQ(match[1], "download");
    EXPECT_EQ(match[2], "ERROR");
  }
  // Closed: nothing more is written, and logging costs nothing.
  EXPECT_FALSE(platform::LogEnabled(platform::LogLevel::Error));
  platform::LogInfo("after the end");
  EXPECT_EQ(LinesOf(folder / platform::kLogFileName).size(), 2u);

  // VEYRMOOR_LOG=debug adds the detail.
  {
    platform::LogFile log(folder.Path(), {.level = platform::LogLevel::Debug});
    platform::LogDebug("chunk of 262144 bytes");
    log.Flush();
  }
  EXPECT_NE(ReadFileBytes(folder / platform::kLogFileName).find("DEBUG chunk of 262144 bytes"),
            std::string::npos);
  platform::SetLogThreadName("-");
}

TEST(SupportLog, TheLevelComesFromVeyrmoorLog) {
  const struct {
    const char* setting;
    platform::LogLevel level;
  } cases[] = {{nullptr, platform::LogLevel::Info}, {"debug", platform::LogLevel::Debug},
               {"info", platform::LogLevel::Info},  {"warning", platform::LogLevel::Warning},
               {"off", platform::LogLevel::Off},    {"loud", platform::LogLevel::Info}};
  for (const auto& entry : cases) {
    ScopedEnvironment setting("VEYRMOOR_LOG", entry.setting == nullptr
                                                  ? std::nullopt
                                                  : std::optional<std::string>(entry.setting));
    EXPECT_EQ(platform::LogLevelFromEnvironment(), entry.level)
        << (entry.setting ? entry.setting : "unset");
  }
}

TEST(SupportLog, EveryLineIsOneLineOfUtf8AndNoAddressCarriesAPassword) {
  const struct {
    std::string text;
    std::string line;
  } texts[] = {
      {"plain", "plain"},
      {"one\r\ntwo\nthree\rfour", "one | two | three | four"},
      {"Ошибка", "Ошибка"},
      // A name from an install script, in the players' code page.
      {"\xCE\xF8\xE8\xE1\xEA\xE0.txt", "Ошибка.txt"},
      {std::string("a\0b\x07\tc", 6), "a?b?\tc"},
  };
  for (const auto& entry : texts) EXPECT_EQ(platform::LogLineText(entry.text), entry.line);

  const struct {
    const char* address;
    const char* logged;
  } addresses[] = {
      {"http://127.0.0.1:8080/Veyrmoor/info.txt", "http://127.0.0.1:8080/Veyrmoor/info.txt"},
      {"https://user:secret@updates.example.org/Veyrmoor/",
       "https://updates.example.org/Veyrmoor/"},
      {"http://updates.example.org/a@b", "http://updates.example.org/a@b"},
      {"patches\\patch_0_84_0.mpq", "patches\\patch_0_84_0.mpq"},
  };
  for (const auto& entry : addresses) {
    EXPECT_EQ(platform::AddressForLog(entry.address), entry.logged);
  }
}

// Two hundred updates' worth of lines, each update about 30 lines of a few hundred bytes: the
// file is moved aside when full, the older part dropped, and neither file ever passes the cap.
TEST(SupportLog, TheTwoFilesNeverPassTheirCapOverTwoHundredUpdates) {
  TempDir folder;
  constexpr std::uint64_t kCap = 1024 * 1024;
  const fs::path current = folder / platform::kLogFileName;
  const fs::path older = folder / platform::kOlderLogFileName;
  std::uintmax_t largest = 0;
  {
    platform::LogFile log(folder.Path(), {.maxFileBytes = kCap});
    const std::string padding(300, 'x');
    for (int update = 0; update < 200; ++update) {
      for (int line = 0; line < 30; ++line) {
        platform::LogInfo("update " + std::to_string(update) + " line " + std::to_string(line) +
                          " " + padding);
      }
      log.Flush();
      largest = std::max(largest, fs::file_size(current));
      if (fs::exists(older)) largest = std::max(largest, fs::file_size(older));
    }
  }
  EXPECT_LE(largest, kCap);
  ASSERT_TRUE(fs::exists(older));
  EXPECT_LE(fs::file_size(current), kCap);
  EXPECT_LE(fs::file_size(older), kCap);
  EXPECT_EQ(FileNamesIn(folder.Path()),
            (std::vector<std::string>{platform::kOlderLogFileName, platform::kLogFileName}));
  // The newest lines are kept, whole; the oldest went with the older part.
  const std::vector<std::string> lines = LinesOf(current);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("update 199 line 29 "), std::string::npos);
  for (const fs::path& file : {older, current}) {
    for (const std::string& line : LinesOf(file)) {
      ASSERT_TRUE(std::regex_match(line, kLinePattern)) << line;
      ASSERT_EQ(line.find("update 0 line "), std::string::npos);
    }
  }
}

TEST(SupportLog, AFolderThatCannotBeWrittenDropsTheLinesAndNothingElse) {
  TempDir folder;
  WriteFileBytes(folder / "file", "not a folder");
  platform::LogFile log(folder / "file" / "launcher");
  EXPECT_FALSE(log.IsOpen());
  EXPECT_FALSE(platform::LogEnabled(platform::LogLevel::Error));
  platform::LogError("goes nowhere");
  log.Flush();
}

TEST(SupportLog, EveryBoxIsLoggedWithItsText) {
  TempDir folder;
  platform::LogFile log(folder.Path());
  platform::ShowErrorMessage("Cannot start 'launcher.exe': No such file or directory");
  log.Flush();
  EXPECT_NE(ReadFileBytes(folder / platform::kLogFileName)
                .find("INFO box [Veyrmoor Client]: Cannot start 'launcher.exe': No such file or "
                      "directory."),
            std::string::npos);
}

TEST(SupportLog, TheSystemIsNamed) {
  const std::string system = platform::SystemDescription();
#ifdef _WIN32
  EXPECT_EQ(system.rfind("Windows ", 0), 0u) << system;
  EXPECT_EQ(platform::RegistryDescription(), "Windows registry");
#else
  EXPECT_FALSE(system.empty());
#endif
}

// The first line tells support where the site and the key in use came from: the operator's
// veyrmoor.conf or the build.
TEST(SupportLog, TheFirstLineSaysWhereTheSiteAndTheKeyCameFrom) {
  update::UpdateConfig config;
  config.site = {"https", "updates.example.org", "/Veyrmoor/"};
  config.keys =
      platform::ParsePublicKey("RWT/KXjUoi0IkjN6O4kisyAZF9JulhzBD4ENPiA4rt+wEKHRKO4w1yTZ");
  struct Case {
    std::vector<std::string> fromFile;
    bool keys;
    std::string site, key;
  };
  const Case cases[] = {
      {{"site", "public_key"}, true, "(from veyrmoor.conf)", " (from veyrmoor.conf)"},
      {{"download_limit"}, true, "(the build's)", " (the build's)"},
      {{"site"}, false, "(from veyrmoor.conf)", "none (nothing is verified)"},
  };
  ScopedEnvironment noOverride("VEYRMOOR_UPDATE_HOST", std::nullopt);
  for (const Case& c : cases) {
    TempDir folder;
    {
      platform::LogFile log(folder.Path());
      update::UpdateConfig shown = config;
      shown.fromFile = c.fromFile;
      if (!c.keys) shown.keys = {};
      update::LogLauncherStart(shown);
    }
    const std::string text = ReadFileBytes(folder / platform::kLogFileName);
    SCOPED_TRACE(text);
    EXPECT_NE(text.find("starts: site https://updates.example.org/Veyrmoor/ " + c.site),
              std::string::npos);
    EXPECT_NE(text.find(c.key), std::string::npos);
  }
}

}  // namespace
