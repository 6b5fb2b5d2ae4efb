// The Registry class on the system registry of Windows (under Wine in the cross-build), in a
// key of its own that is removed afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <random>

#include "platform/registry.h"

using platform::Registry;
using platform::RegistryError;
using platform::RegistryRoot;
using platform::RegistryValue;

namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

class RegistryWin32 : public testing::Test {
 protected:
  RegistryWin32() : key_("Software\\VeyrmoorTest" + std::to_string(std::random_device()())) {}
  ~RegistryWin32() override { ::RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str()); }
  const std::string key_;
};

TEST_F(RegistryWin32, ValuesComeBackAsStoredAndTextIsReadByTheLauncherRule) {
  using namespace std::string_literals;
  const std::vector<std::pair<std::string, RegistryValue>> values = {
      {"version", {platform::kRegSz, Bytes("0.83.0\0"s)}},
      {"expand", {platform::kRegExpandSz, Bytes("%TEMP%\\x\0"s)}},
      {"binary", {platform::kRegBinary, {0, 0xff, 7}}},
      {"empty", {platform::kRegBinary, {}}},
      {"number", {platform::kRegDword, {0xd2, 0x04, 0, 0}}},
      {"", {platform::kRegSz, Bytes("default\0"s)}},
  };
  {
    Registry registry(RegistryRoot::CurrentUser);
    EXPECT_FALSE(registry.OpenKey(key_ + "\\Settings", false));
    EXPECT_FALSE(registry.KeyExists(key_));
    ASSERT_TRUE(registry.OpenKey("\\" + key_ + "\\Settings", true));
    for (const auto& [name, value] : values) registry.WriteValue(name, value.type, value.data);
  }
  Registry registry(RegistryRoot::CurrentUser);
  EXPECT_TRUE(registry.KeyExists(key_));
  EXPECT_EQ(registry.ReadString("version"), "") << "no key is current yet";
  ASSERT_TRUE(registry.OpenKey(key_ + "\\SETTINGS", false));
  for (const auto& [name, value] : values) EXPECT_EQ(registry.QueryValue(name), value) << name;
  EXPECT_EQ(registry.ReadString("Version"), "0.83.0");
  EXPECT_EQ(registry.ReadString("expand"), "%TEMP%\\x");
  EXPECT_EQ(registry.ReadString("empty"), "");
  EXPECT_EQ(registry.ReadString("missing"), "");
  try {
    registry.ReadString("number");
    ADD_FAILURE() << "no error";
  } catch (const RegistryError& error) {
    EXPECT_STREQ(error.what(), "Invalid data type for 'number'");
  }
  registry.CloseKey();
  try {
    registry.WriteString("version", "0.84.0");
    ADD_FAILURE() << "no error";
  } catch (const RegistryError& error) {
    EXPECT_STREQ(error.what(), "Failed to set data for 'version'");
  }
}

// The game and its installer are 32-bit programs; their values under HKEY_LOCAL_MACHINE live in
// the 32-bit view, which is the one the launcher must write.
TEST_F(RegistryWin32, ValuesGoToTheViewOf32BitPrograms) {
  const std::string machineKey = "SOFTWARE\\" + key_.substr(key_.find('\\') + 1);
  {
    Registry registry(RegistryRoot::LocalMachine);
    ASSERT_TRUE(registry.OpenKey(machineKey, true));
    registry.WriteString("Path", "C:\\Games");
  }
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    HKEY key = nullptr;
    LONG opened = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, machineKey.c_str(), 0, KEY_READ | view, &key);
    if (view == KEY_WOW64_64KEY) {
      EXPECT_NE(opened, ERROR_SUCCESS) << "written to the 64-bit view";
    } else {
      ASSERT_EQ(opened, ERROR_SUCCESS);
      char text[32] = {};
      DWORD size = sizeof text;
      EXPECT_EQ(
          ::RegQueryValueExA(key, "Path", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
          ERROR_SUCCESS);
      EXPECT_STREQ(text, "C:\\Games");
    }
    if (opened == ERROR_SUCCESS) ::RegCloseKey(key);
    ::RegDeleteKeyExA(HKEY_LOCAL_MACHINE, machineKey.c_str(), view, 0);
  }
}

}  // namespace
