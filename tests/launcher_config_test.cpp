// veyrmoor.conf, the operator's settings beside the program, and the site addresses in it. The
// file comes from whoever packed the launcher and may have been edited by hand: everything
// that does not read for sure must stop the launcher with the file and line named, never
// leave it running half-configured.
#include "update/settings/launcher_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

using namespace update;

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Two minisign public keys (their .pub files' second lines).
constexpr char kKeyA[] = "RWT/KXjUoi0IkjN6O4kisyAZF9JulhzBD4ENPiA4rt+wEKHRKO4w1yTZ";
// Defaults() uses this one as the build's key, so a result holding key A shows that the key came
// from the parsed text.
constexpr char kKeyB[] = "RWQ1npFrTbEULF+nQ1QtURXklZnnYdC8WfHaLtEreOj3zlIFR+/m4D4r";

// Stands for the settings compiled into the program. Its host appears in no parsed text, so
// finding built.in:8080 in a result means the site was left alone. Fields not set here keep the
// initial values of UpdateConfig.
UpdateConfig Defaults() {
  UpdateConfig config;
  config.site = {"http", "built.in:8080", "/Veyrmoor/"};
  config.keys = platform::ParsePublicKey(kKeyB);
  return config;
}

// Keeps the order of the keys, so comparing two lists checks order and number as well as identity.
std::vector<std::string> KeyIds(const UpdateConfig& config) {
  std::vector<std::string> ids;
  for (const platform::PublicKey& key : config.keys.All()) {
    ids.push_back(platform::KeyIdText(key.keyId));
  }
  return ids;
}

// These are computed before main runs. A key constant that does not parse would therefore end the
// whole test program at start-up instead of failing one test.
const std::string kIdA = platform::KeyIdText(platform::ParsePublicKey(kKeyA).keyId);
const std::string kIdB = platform::KeyIdText(platform::ParsePublicKey(kKeyB).keyId);

// Each case is parsed over fresh defaults, so nothing carries over from one to the next. The
// expected values list all four settings, which also shows that a line for one setting leaves the
// others alone.
TEST(LauncherConfig, ReadsWhatTheFileSaysAndKeepsTheBuildsSettingsForTheRest) {
  struct Case {
    std::string what, text;
    std::string url;
    std::vector<std::string> keys;
    std::string manual;
    // The default lets the cases that have no news_host line leave this out.
    std::vector<std::string> newsHosts = {};
  };
  const std::string a = kKeyA, b = kKeyB;
  const Case cases[] = {
      {"empty file: the build's settings", "", "http://built.in:8080/Veyrmoor/", {kIdB}, ""},
      {"everything, Windows line ends",
       "site=https://updates.example.org/Veyrmoor/\r\npublic_key=" + a +
           "\r\nmanual_download=https://example.org/download?patch=1\r\n",
       "https://updates.example.org/Veyrmoor/",
       {kIdA},
       "https://example.org/download?patch=1"},
      {"two keys replace the build's",
       "public_key=" + a + "\npublic_key=" + b + "\n",
       "http://built.in:8080/Veyrmoor/",
       {kIdA, kIdB},
       ""},
      {"a site alone keeps the build's key",
       "site=http://10.0.0.5:81/\n",
       "http://10.0.0.5:81/",
       {kIdB},
       ""},
      {"comments, blank lines, blanks around, a byte order mark, any letter case",
       "\xEF\xBB\xBF# settings\n\n   \n  SITE = HTTP://Host.Example/a/b \t\n\t# end",
       "http://Host.Example/a/b/",
       {kIdB},
       ""},
      {"a .pub file's key line with a final line end missing",
       "public_key=" + a,
       "http://built.in:8080/Veyrmoor/",
       {kIdA},
       ""},
      {"IPv6 host and port", "site=https://[::1]:8443/V/\n", "https://[::1]:8443/V/", {kIdB}, ""},
      {"news hosts: a bare name, an exact origin, an IPv6 address; in lower case",
       "news_host=CDN.Example.org\nnews_host = HTTPS://Media.Example.org:8443/\n"
       "news_host=[::1]\n",
       "http://built.in:8080/Veyrmoor/",
       {kIdB},
       "",
       {"cdn.example.org", "https://media.example.org:8443", "[::1]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UpdateConfig config = ParseLauncherConfig(c.text, Defaults(), "veyrmoor.conf");
    EXPECT_EQ(config.site.Url(), c.url);
    EXPECT_EQ(KeyIds(config), c.keys);
    EXPECT_EQ(config.manualDownload, c.manual);
    EXPECT_EQ(config.newsHosts, c.newsHosts);
  }
}

// The operator's default speed limit for players who chose none; without the line, the build's.
TEST(LauncherConfig, TheDownloadLimitIsAWholeNumberOfKiBPerSecond) {
  UpdateConfig defaults = Defaults();
  // 512 appears in none of the download_limit lines below, so getting it back means the default
  // was kept.
  defaults.downloadLimitKiB = 512;
  // Zero is a value of its own and replaces the default of 512; it must not be read as a missing
  // line. 10485760 KiB/s, which is 10 GiB/s, is still taken, while the error table further down
  // has twice that refused.
  const std::pair<std::string, std::int64_t> cases[] = {
      {"site=http://a/\n", 512},
      {"download_limit=2048\n", 2048},
      {"Download_Limit = 0\n", 0},
      {"download_limit=10485760\n", 10485760},
  };
  for (const auto& [text, kib] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseLauncherConfig(text, defaults, "veyrmoor.conf").downloadLimitKiB, kib);
  }
  // Without the line a press takes one step. Both the name and the value are read in any letter
  // case.
  EXPECT_EQ(ParseLauncherConfig("", defaults, "veyrmoor.conf").stepsPerPress, StepsPerPress::kOne);
  EXPECT_EQ(ParseLauncherConfig("Steps_Per_Press = ALL\n", defaults, "veyrmoor.conf").stepsPerPress,
            StepsPerPress::kAll);
}

// The window's language: Russian without the line, a language the build has a catalogue for, or
// the system's.
TEST(LauncherConfig, TheLanguageIsRussianOneWithACatalogueOrTheSystems) {
  // The value is stored in lower case, so "EN" comes back as "en", the form Languages() uses.
  const std::pair<std::string, std::string> cases[] = {
      {"site=http://a/\n", "ru"},
      {"language=ru\n", "ru"},
      {"Language = EN\n", "en"},
      {"language=system\n", "system"},
  };
  for (const auto& [text, language] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseLauncherConfig(text, Defaults(), "veyrmoor.conf").language, language);
  }
  // Russian first, then one per catalogue of translations/.
  const std::vector<std::string> languages = Languages();
  // Must stop the test here, since front() on an empty vector is undefined.
  ASSERT_FALSE(languages.empty());
  EXPECT_EQ(languages.front(), "ru");
  EXPECT_NE(std::find(languages.begin(), languages.end(), "en"), languages.end());
}

// Every case is a text that has to be refused as a whole by throwing ConfigError; a result built
// from the lines that did read would count as a failure.
TEST(LauncherConfig, ALineThatDoesNotReadIsAnErrorNamingItsLine) {
  struct Case {
    std::string text;
    std::size_t line;
    std::string reason;  // a part of the message
  };
  const std::string a = kKeyA;
  const Case cases[] = {
      {"site=http://a/\nsitte=http://b/\n", 2, "unknown name \"sitte\""},
      {"# a comment\nsite http://a/\n", 2, "not a name=value line"},
      {"public_key=" + a.substr(0, 50) + "\n", 1, "public_key= is not a minisign public key"},
      // One character changed: the base64 still decodes, but not to an Ed25519 key line.
      {"public_key=RX" + a.substr(2) + "\n", 1, "public_key= is not a minisign public key"},
      {"public_key=" + a + "=\n", 1, "not a minisign public key"},
      {"public_key=\n", 1, "public_key= has no value"},
      {"site=http://a/\nsite=http://b/\n", 2, "site= is given twice"},
      {"site=ftp://a/\n", 1, "the scheme must be http or https"},
      {"site=updates.example.org\n", 1, "not an address"},
      {"site=http://user:secret@a/\n", 1, "user name or password"},
      {"site=http://a:0/\n", 1, "port"},
      {"site=http://a:65536/\n", 1, "port"},
      {"site=http://a:80x/\n", 1, "port"},
      {"site=http://a/info.txt?x=1\n", 1, "query or fragment"},
      {"site=http://a/my folder/\n", 1, "%XX"},
      {"site=http://a\\b/\n", 1, "host name"},
      {"site=http://-a.b/\n", 1, "begins with \"-\""},
      {"site=http://a..b/\n", 1, "empty part"},
      {"site=http://[::1/\n", 1, "closing \"]\""},
      {"site=http:///Veyrmoor/\n", 1, "no host"},
      {"manual_download=file:///C:/patch.mpq\n", 1, "http:// or https://"},
      {"news_host=cdn.example.org:8443\n", 1, "a port needs its scheme"},
      {"news_host=https://cdn.example.org/pictures/\n", 1, "names a folder"},
      {"news_host=cdn.example.org/pictures\n", 1, "has no \"/\""},
      {"news_host=ftp://cdn.example.org\n", 1, "the scheme must be http or https"},
      {"news_host=*.example.org\n", 1, "news_host=: "},
      {"news_host=https://user@cdn.example.org\n", 1, "user name or password"},
      {"manual_download=https://a/ b\n", 1, "space"},
      {"site=http://a/\0\n"s, 1, "control character"},
      {"site=http://a/\rpublic_key=x\n", 1, "control character"},
      {"\xFF\xFE\x73\x00=\n"s, 1, "control character"},  // UTF-16: not a text file this reads
      {"\xD1\x81\xD0\xB0\xD0\xB9\xD1\x82=http://a/\n", 1, "a name that is not plain text"},
      {"download_limit=-1\n", 1, "not a whole number of KiB/s"},
      {"download_limit=1.5\n", 1, "not a whole number of KiB/s"},
      {"download_limit=2 MB\n", 1, "not a whole number of KiB/s"},
      {"download_limit=99999999999999999999\n", 1, "not a whole number of KiB/s"},
      {"download_limit=20971520\n", 1, "not a whole number of KiB/s"},
      {"download_limit=1\ndownload_limit=2\n", 2, "download_limit= is given twice"},
      {"steps_per_press=2\n", 1, "must be 1 (a press per step) or all"},
      {"steps_per_press=all\nsteps_per_press=1\n", 2, "steps_per_press= is given twice"},
      {"language=de\n", 1, "language=: must be ru, en, or system"},
      {"language=english\n", 1, "must be ru, en, or system"},
      {"language=en\nlanguage=ru\n", 2, "language= is given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      // The path is only a label for the error here; the text is passed in directly and no such
      // file has to exist.
      ParseLauncherConfig(c.text, Defaults(), "C:\\Veyrmoor\\veyrmoor.conf");
      // Adds a failure without leaving the loop, so the remaining cases still run. Exceptions
      // other than ConfigError are not caught here and end the test.
      ADD_FAILURE() << "accepted";
    } catch (const ConfigError& error) {
      EXPECT_EQ(error.File(), "C:\\Veyrmoor\\veyrmoor.conf");
      EXPECT_EQ(error.Line(), c.line);
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
}

// Goes through the file on disk, rewriting the same path at each stage, so the order of the stages
// matters.
TEST(LauncherConfig, TheFileBesideTheProgram) {
  TempDir folder;
  const UpdateConfig defaults = Defaults();
  // Missing: the build's settings, nothing said.
  EXPECT_EQ(LoadLauncherConfig(folder.Path(), defaults).site, defaults.site);

  WriteFileBytes(folder / "veyrmoor.conf", "site=https://example.org/\n");
  EXPECT_EQ(LoadLauncherConfig(folder.Path(), defaults).site.Url(), "https://example.org/");

  // Loads the file as it is at the moment of the call and returns a copy of the error, or nothing
  // when the load succeeds. Each use is followed by ASSERT_TRUE, because reading an empty optional
  // is undefined.
  const auto errorOf = [&]() -> std::optional<ConfigError> {
    try {
      LoadLauncherConfig(folder.Path(), defaults);
    } catch (const ConfigError& error) {
      return error;
    }
    return std::nullopt;
  };
  // The first line is valid, yet the bad key on the second makes the whole load fail.
  WriteFileBytes(folder / "veyrmoor.conf", "site=https://example.org/\npublic_key=RWQ\n");
  std::optional<ConfigError> error = errorOf();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->File(), (folder / "veyrmoor.conf").string());
  EXPECT_EQ(error->Line(), 2u);
  // The whole text the player sees is compared: heading, full path, line number, reason and
  // closing sentence. A change to the wording of any of them has to be made here too.
  EXPECT_EQ(ConfigErrorMessage(*error),
            "Ошибка в файле настроек программы запуска.\r\n" + (folder / "veyrmoor.conf").string() +
                ", строка 2: public_key= is not a minisign public key (the base64 line of its .pub "
                "file, beginning with RW)\r\nПриложение будет закрыто");

  // A file that cannot be a configuration is refused as a whole.
  WriteFileBytes(folder / "veyrmoor.conf", std::string(kLauncherConfigLimit + 1, '#'));
  // The file is one byte over the limit and consists of a single "#" comment, so its size is the
  // only reason to refuse it.
  error = errorOf();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Line(), 0u);
  EXPECT_NE(std::string(error->what()).find("larger than 64 KiB"), std::string::npos);

  // The file has to go before a folder can take its name. A folder there is an error and is not
  // treated like a missing file, which would quietly give the build's settings.
  fs::remove(folder / "veyrmoor.conf");
  fs::create_directory(folder / "veyrmoor.conf");
  error = errorOf();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Line(), 0u);
  EXPECT_EQ(std::string(error->what()), "is not a file");
}

// Ties the writer to the parser: a setting that LauncherConfigText writes in a form
// ParseLauncherConfig does not read would show up here.
TEST(LauncherConfig, WhatThePackageCommandWritesReadsBack) {
  // Given without a final slash and with a port of its own. The folder must come back as
  // "/games/Veyrmoor/", and the port must survive the trip.
  const SiteAddress site = ParseSiteAddress("https://updates.example.org:8443/games/Veyrmoor");
  const UpdateConfig config =
      ParseLauncherConfig(LauncherConfigText(site, {kKeyA, kKeyB}, "https://example.org/help"),
                          Defaults(), "veyrmoor.conf");
  EXPECT_EQ(config.site, site);
  EXPECT_EQ(config.site.folder, "/games/Veyrmoor/");
  // The parentheses around the vector keep the macro from splitting its braces at the comma. Key B
  // is also the default, so it is key A in first place that proves the written keys were read.
  EXPECT_EQ(KeyIds(config), (std::vector<std::string>{kIdA, kIdB}));
  EXPECT_EQ(config.manualDownload, "https://example.org/help");
}

}  // namespace
