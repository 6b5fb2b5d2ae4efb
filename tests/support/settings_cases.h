#pragma once
// What the launcher reads from the settings the client's installer left, as one table for
// every registry backend: each backend's test lays the case out in its own registry (values
// of the given type and bytes, a key that opens only for reading) and then checks it here.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"
#include "support/message_box_recorder.h"
#include "update/settings/settings.h"

struct SettingsValue {
  std::string name;
  std::uint32_t type;
  std::vector<std::uint8_t> data;
};

struct LoadSettingsCase {
  std::string what;
  bool keyExists = true;
  std::vector<SettingsValue> values = {};
  bool readOnly = false;  // the key opens only for reading
  bool loaded = true;
  std::string version = "";
  std::string clientPath = "";
  std::string error = "";  // the RegistryError's message, when one is expected
};

inline std::vector<std::uint8_t> SettingsBytes(std::string_view text) {
  return {text.begin(), text.end()};
}

inline const std::vector<LoadSettingsCase>& LoadSettingsCases() {
  using namespace std::string_literals;
  using platform::kRegBinary, platform::kRegDword, platform::kRegExpandSz, platform::kRegMultiSz,
      platform::kRegSz;
  const auto b = SettingsBytes;
  static const std::vector<LoadSettingsCase> cases = {
      {.what = "key missing", .keyExists = false, .loaded = false},
      {.what = "both values, byte for byte",
       .values = {{"version", kRegSz, b("0.83.0\0"s)},
                  {"clientpath", kRegSz, b("C:\\\xC8\xE3\xF0\xFB\\ \0"s)}},
       .version = "0.83.0",
       .clientPath = "C:\\\xC8\xE3\xF0\xFB\\ "},
      {.what = "names in another case",
       .values = {{"VERSION", kRegSz, b("0.83.0\0"s)}, {"ClientPath", kRegSz, b("D:\\Games\0"s)}},
       .version = "0.83.0",
       .clientPath = "D:\\Games"},
      {.what = "expandable text stays unexpanded",
       .values = {{"version", kRegExpandSz, b("0.83\0"s)},
                  {"clientpath", kRegExpandSz, b("%ProgramFiles%\\Game\0"s)}},
       .version = "0.83",
       .clientPath = "%ProgramFiles%\\Game"},
      {.what = "text ends at its first NUL",
       .values = {{"version", kRegSz, b("1\0002\0"s)}, {"clientpath", kRegSz, b("\0/"s)}},
       .version = "1"},
      {.what = "empty values",
       .values = {{"version", kRegSz, b("\0"s)}, {"clientpath", kRegSz, {}}}},
      {.what = "a number without data reads as no text", .values = {{"version", kRegDword, {}}}},
      {.what = "values missing"},
      {.what = "key that opens only for reading",
       .values = {{"version", kRegSz, b("0.83.0\0"s)}, {"clientpath", kRegSz, b("C:\\Games\0"s)}},
       .readOnly = true},
      {.what = "version as a number",
       .values = {{"version", kRegDword, {0x53, 0, 0, 0}},
                  {"clientpath", kRegSz, b("C:\\Games\0"s)}},
       .error = "Invalid data type for 'version'"},
      {.what = "clientpath as raw bytes",
       .values = {{"version", kRegSz, b("0.83.0\0"s)}, {"clientpath", kRegBinary, {0x43, 0x3a, 0}}},
       .error = "Invalid data type for 'clientpath'"},
      {.what = "clientpath as a multi-string",
       .values = {{"version", kRegSz, b("0.83.0\0"s)}, {"clientpath", kRegMultiSz, b("a\0\0"s)}},
       .error = "Invalid data type for 'clientpath'"},
  };
  return cases;
}

// Loads the settings from the registry as the case laid it out and checks the outcome.
inline void CheckLoadSettings(const LoadSettingsCase& c) {
  MessageBoxRecorder boxes;
  if (c.error.empty()) {
    const std::optional<update::LauncherSettings> settings = update::LoadSettings();
    EXPECT_EQ(settings.has_value(), c.loaded);
    if (settings) {
      EXPECT_EQ(settings->version, c.version);
      EXPECT_EQ(settings->clientPath, c.clientPath);
    }
  } else {
    try {
      update::LoadSettings();
      ADD_FAILURE() << "no error";
    } catch (const platform::RegistryError& error) {
      EXPECT_STREQ(error.what(), c.error.c_str());
    }
  }
  // Reading shows nothing: what a missing key means to the player is the start-up's to say.
  EXPECT_TRUE(boxes.Texts().empty());
}
