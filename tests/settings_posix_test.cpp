// The launcher's two settings, read and written through the real registry store in a
// temporary folder; only the player's message boxes are recorded instead of shown.
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "support/message_box_recorder.h"
#include "support/temp_dir.h"
#include "update/settings.h"

namespace {

const std::string kKey = "[HKEY_CURRENT_USER\\Software\\Darrowmere\\Veyrmoor]\n";
const std::string kHeader = "REGEDIT4\n\n";

struct LoadCase {
  std::string what;
  std::optional<std::string> store;  // nullopt: no store file at all
  bool blockWrites = false;
  bool loaded = true;
  std::string version = "unchanged";
  std::string clientPath = "unchanged";
  std::string error = "";  // the RegistryError's message, when one is expected
};

TEST(LoadSettings, ReadsBothValuesByTheTextRule) {
  const std::vector<LoadCase> cases = {
      {.what = "no registry at all", .store = std::nullopt, .loaded = false},
      {.what = "key missing",
       .store = kHeader +
                "[HKEY_CURRENT_USER\\Software\\Darrowmere]\n\n"
                "[HKEY_LOCAL_MACHINE\\Software\\Darrowmere\\Veyrmoor]\n\"version\"=\"0.83.0\"\n",
       .loaded = false},
      {.what = "both values, byte for byte",
       .store = kHeader + kKey +
                "\"version\"=\"0.83.0\"\n\"clientpath\"=\"C:\\\\\xC8\xE3\xF0\xFB\\\\ \"\n",
       .version = "0.83.0",
       .clientPath = "C:\\\xC8\xE3\xF0\xFB\\ "},
      {.what = "names in another case",
       .store = kHeader + kKey + "\"VERSION\"=\"0.83.0\"\n\"ClientPath\"=\"/games\"\n",
       .version = "0.83.0",
       .clientPath = "/games"},
      {.what = "expandable text stays unexpanded",
       .store = kHeader + kKey +
                "\"version\"=hex(2):30,2e,38,33,00\n\"clientpath\"=hex(2):25,48,4f,4d,45,25,00\n",
       .version = "0.83",
       .clientPath = "%HOME%"},
      {.what = "text ends at its first NUL",
       .store = kHeader + kKey + "\"version\"=hex(1):31,00,32,00\n\"clientpath\"=hex(1):00,2f\n",
       .version = "1",
       .clientPath = ""},
      {.what = "empty values",
       .store = kHeader + kKey + "\"version\"=\"\"\n\"clientpath\"=hex(1):\n",
       .version = "",
       .clientPath = ""},
      {.what = "a number without data reads as no text",
       .store = kHeader + kKey + "\"version\"=hex(4):\n",
       .version = "",
       .clientPath = ""},
      {.what = "values missing", .store = kHeader + kKey, .version = "", .clientPath = ""},
      {.what = "key that cannot be opened for writing",
       .store = kHeader + kKey + "\"version\"=\"0.83.0\"\n\"clientpath\"=\"/games\"\n",
       .blockWrites = true,
       .version = "",
       .clientPath = ""},
      {.what = "version as a number",
       .store = kHeader + kKey + "\"version\"=dword:00000053\n\"clientpath\"=\"/games\"\n",
       .error = "Invalid data type for 'version'"},
      {.what = "clientpath as a multi-string",
       .store = kHeader + kKey + "\"version\"=\"0.83.0\"\n\"clientpath\"=hex(7):61,00,00\n",
       .version = "0.83.0",
       .error = "Invalid data type for 'clientpath'"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempRegistry store;
    if (c.store) store.SetText(*c.store);
    if (c.blockWrites) store.BlockWrites();
    MessageBoxRecorder boxes;

    if (c.error.empty()) {
      const std::optional<LauncherSettings> settings = LoadSettings();
      EXPECT_EQ(settings.has_value(), c.loaded);
      if (settings) {
        EXPECT_EQ(settings->version, c.version);
        EXPECT_EQ(settings->clientPath, c.clientPath);
      }
    } else {
      try {
        LoadSettings();
        ADD_FAILURE() << "no error";
      } catch (const platform::RegistryError& error) {
        EXPECT_EQ(error.what(), c.error);
      }
    }
    // Reading shows nothing: what a missing key means to the player is the start-up's to say.
    EXPECT_TRUE(boxes.Texts().empty());
    if (c.store) {
      EXPECT_EQ(store.Text(), *c.store);
    } else {
      EXPECT_FALSE(std::filesystem::exists(store.StorePath()));
    }
  }
}

TEST(SaveVersion, StoresTheVersionAsTextAndLeavesTheRestAlone) {
  TempRegistry store;
  const std::string before = kHeader + kKey +
                             "\"Version\"=\"0.83.0\"\n"
                             "\"clientpath\"=hex(2):25,47,25,00\n";
  store.SetText(before);
  SaveVersion("0.84.0");

  EXPECT_EQ(store.Text(), kHeader + kKey +
                              "\"Version\"=\"0.84.0\"\n"
                              "\"clientpath\"=hex(2):25,47,25,00\n");
  platform::Registry registry(platform::RegistryRoot::CurrentUser);
  ASSERT_TRUE(registry.OpenKey(kSettingsKey, false));
  const std::string stored = std::string("0.84.0") + '\0';
  EXPECT_EQ(registry.QueryValue("version"),
            (platform::RegistryValue{platform::kRegSz, {stored.begin(), stored.end()}}));

  const std::optional<LauncherSettings> settings = LoadSettings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->version, "0.84.0");
  EXPECT_EQ(settings->clientPath, "%G%");
}

TEST(SaveVersion, FailsNamingVersionAndCreatesNothingWhenTheKeyCannotBeWritten) {
  struct Case {
    std::string what;
    std::optional<std::string> storeAfterStart;
    bool blockWrites = false;
  };
  const std::vector<Case> cases = {
      {.what = "key deleted after start",
       .storeAfterStart = kHeader + "[HKEY_CURRENT_USER\\Software\\Darrowmere]\n"},
      {.what = "whole registry gone", .storeAfterStart = std::nullopt},
      {.what = "write access lost",
       .storeAfterStart = kHeader + kKey + "\"version\"=\"0.83.0\"\n",
       .blockWrites = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempRegistry store;
    store.SetText(kHeader + kKey + "\"version\"=\"0.83.0\"\n");
    ASSERT_TRUE(LoadSettings());
    if (c.storeAfterStart) {
      store.SetText(*c.storeAfterStart);
    } else {
      std::filesystem::remove(store.StorePath());
    }
    if (c.blockWrites) store.BlockWrites();

    try {
      SaveVersion("0.84.0");
      ADD_FAILURE() << "no error";
    } catch (const platform::RegistryError& error) {
      EXPECT_STREQ(error.what(), "Failed to set data for 'version'");
    }
    if (c.storeAfterStart) {
      EXPECT_EQ(store.Text(), *c.storeAfterStart);
    } else {
      EXPECT_FALSE(std::filesystem::exists(store.StorePath()));
    }
  }
}

}  // namespace
