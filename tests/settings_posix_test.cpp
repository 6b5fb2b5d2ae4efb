// The launcher's two settings, read and written through the real registry store in a
// temporary folder; only the player's message boxes are recorded instead of shown.
#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "support/message_box_recorder.h"
#include "support/settings_cases.h"
#include "support/temp_dir.h"
#include "update/settings/settings.h"

using namespace update;

namespace {

// Together with kHeader this spells out the store file's text. Several tests compare the whole
// text, so both must match what the store writes byte for byte; the doubled backslashes are C++
// escapes for single ones in the file.
const std::string kKey = "[HKEY_CURRENT_USER\\Software\\Darrowmere\\Veyrmoor]\n";
const std::string kHeader = "REGEDIT4\n\n";

TEST(LoadSettings, ReadsWhatTheInstallerLeftInTheTextStore) {
  for (const LoadSettingsCase& c : LoadSettingsCases()) {
    SCOPED_TRACE(c.what);
    // A fresh store for each case, so values left by one case cannot satisfy the next.
    TempRegistry store;
    {
      platform::Registry registry(platform::RegistryRoot::CurrentUser);
      if (c.keyExists) {
        ASSERT_TRUE(registry.OpenKey(kSettingsKey, true));
        registry.WriteString("unrelated", "x");
      } else {
        // Opens the parent key, so the store exists while the settings key itself is missing.
        registry.OpenKey("Software\\Darrowmere", true);
      }
      // Runs in both branches: without the settings key, a case's values land in the parent, where
      // LoadSettings must not find them.
      for (const SettingsValue& value : c.values)
        registry.WriteValue(value.name, value.type, value.data);
    }
    // Comes after the setup, which needs to write; the case then reads from a store it cannot
    // change.
    if (c.readOnly) store.BlockWrites();
    const std::string before = store.Text();
    CheckLoadSettings(c);
    EXPECT_EQ(store.Text(), before);  // reading never rewrites the store
  }
}

TEST(LoadSettings, NoStoreAtAllIsAMissingKeyAndStaysMissing) {
  TempRegistry store;
  CheckLoadSettings({.what = "no store", .keyExists = false, .loaded = false});
  EXPECT_FALSE(std::filesystem::exists(store.StorePath()));
}

TEST(SaveVersion, StoresTheVersionAsTextAndLeavesTheRestAlone) {
  TempRegistry store;
  // The name is spelled "Version" here but queried as "version" below, so lookup must ignore case
  // while saving keeps the spelling. The hex(2) bytes 25,47,25,00 are "%G%" and its NUL as an
  // expandable string, which LoadSettings must return unexpanded.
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
  // Registry text data includes its terminator: six characters and a NUL make 7 bytes.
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
    // The store's text once the launcher has started; nullopt means the store file itself is
    // deleted.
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
    // Stands for the launcher's start: the settings load first, and the key becomes unwritable
    // only afterwards.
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
    // A failed save must neither recreate the key or the file nor change the old version.
    if (c.storeAfterStart) {
      EXPECT_EQ(store.Text(), *c.storeAfterStart);
    } else {
      EXPECT_FALSE(std::filesystem::exists(store.StorePath()));
    }
  }
}

}  // namespace

namespace {

// The player's speed limit: a choice kept as a DWORD beside the installer's values, read back
// as chosen; a value the launcher did not write (another type) is no choice.
TEST(DownloadLimit, ThePlayersChoiceIsKeptAsADwordAndReadBack) {
  TempRegistry store;
  store.SetText(kHeader + kKey + "\"version\"=\"0.83.0\"\n");
  EXPECT_EQ(LoadDownloadLimit(), std::nullopt);

  // 5120 is 0x1400, hence dword:00001400 in the text below.
  SaveDownloadLimit(5120);
  EXPECT_EQ(store.Text(), kHeader + kKey +
                              "\"version\"=\"0.83.0\"\n"
                              "\"downloadlimit\"=dword:00001400\n");
  EXPECT_EQ(LoadDownloadLimit(), 5120u);
  // Zero is a stored choice and must read back as 0, not as the nullopt of a missing value.
  SaveDownloadLimit(0);
  EXPECT_EQ(LoadDownloadLimit(), 0u);

  store.SetText(kHeader + kKey + "\"downloadlimit\"=\"1024\"\n");
  EXPECT_EQ(LoadDownloadLimit(), std::nullopt);
}

}  // namespace
