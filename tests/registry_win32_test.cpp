// ctest-labels: registry
// The launcher's registry on the Win32 registry of a real (Wine) system: the settings as an
// installer leaves them, and the install worker's keys and values under HKEY_LOCAL_MACHINE as
// the 32-bit game reads them. Fixtures are written and checked with the plain Win32 API.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>
#include <windows.h>

#include <iomanip>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "support/message_box_recorder.h"
#include "support/settings_cases.h"
#include "update/settings/settings.h"

using namespace update;

namespace platform {
// Failures then show a value as its type and bytes.
void PrintTo(const RegistryValue& value, std::ostream* out) {
  *out << "type " << value.type << ", bytes {";
  // The cast makes a byte print as a number and not as a character, so 0x0d shows as 0d. The
  // stream is set back to decimal after each byte, as the caller goes on using it.
  for (std::size_t i = 0; i < value.data.size(); ++i) {
    *out << (i == 0 ? "" : " ") << std::hex << std::setw(2) << std::setfill('0')
         << static_cast<int>(value.data[i]) << std::dec;
  }
  *out << "}";
}
}  // namespace platform

using platform::Registry;
using platform::RegistryError;
using platform::RegistryRoot;
using platform::RegistryValue;
using namespace std::string_literals;

namespace {

// The game and its installer are 32-bit programs; this is the view they see.
constexpr REGSAM kGameView = KEY_WOW64_32KEY;

// Keeps NULs inside the text, so a literal with the s suffix brings its own terminator.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Gives `access` alone to everyone on the key (a protected DACL, nothing inherited).
void SetKeyAccess(HKEY root, const std::string& path, const char* sddl) {
  // Asks only for the rights needed to change the DACL. The key's owner keeps these even under
  // kReadOnly, which is why a second call can give full access back.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(root, path.c_str(), 0, READ_CONTROL | WRITE_DAC | kGameView, &key),
            ERROR_SUCCESS);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1,
                                                                   &descriptor, nullptr));
  EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
  // The conversion allocates the descriptor, and the caller has to release it with LocalFree.
  LocalFree(descriptor);
  RegCloseKey(key);
}
// Under kReadOnly the key can be read but not written or deleted, so a test that sets it goes back
// to kFullAccess before its ScratchKey is destroyed.
constexpr char kReadOnly[] = "D:P(A;;KR;;;WD)";
constexpr char kFullAccess[] = "D:P(A;;KA;;;WD)";

// A key tree of the test's own, gone before and after the test.
class ScratchKey {
 public:
  ScratchKey(HKEY root, std::string parent, std::string name)
      : root_(root), parent_(std::move(parent)), name_(std::move(name)) {
    // Clears what a run that ended before its destructor may have left.
    Remove();
  }
  ~ScratchKey() { Remove(); }
  // A copy would delete the tree when it is destroyed, while the other object's test still uses
  // it.
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;

  // Deletes the tree through a handle to its parent, opened in the 32-bit view. A missing parent
  // or key is no error, so a test may call this itself and the destructor may then do it again.
  void Remove() const {
    HKEY parent = nullptr;
    if (RegOpenKeyExA(root_, parent_.c_str(), 0, KEY_ALL_ACCESS | kGameView, &parent) !=
        ERROR_SUCCESS) {
      return;
    }
    RegDeleteTreeA(parent, name_.c_str());
    RegCloseKey(parent);
  }

 private:
  HKEY root_;
  std::string parent_;
  std::string name_;
};

// Creates the key and its parents if needed and stores exactly the bytes given, with no terminator
// added, so malformed values can be set up too.
void SetRaw(HKEY root, const std::string& path, const std::string& name, DWORD type,
            const std::vector<std::uint8_t>& data) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | kGameView, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, type, data.empty() ? nullptr : data.data(),
                           static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Looks past the Registry class, so a test can tell whether a key was really created. A key that
// cannot be opened for any other reason also gives false.
bool RawKeyExists(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE | kGameView, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// A value as another program reads it, through the ANSI function.
std::optional<RegistryValue> ReadRaw(HKEY root, const std::string& path, const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE | kGameView, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD type = 0;
  DWORD size = 0;
  std::optional<RegistryValue> value;
  // The first query gives the type and size, the second fills the buffer, which is then cut to the
  // size really written. A missing key or value gives nullopt, while a value without data gives an
  // empty vector.
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    value = RegistryValue{type, std::vector<std::uint8_t>(size)};
    RegQueryValueExA(key, name.c_str(), nullptr, &type, value->data.data(), &size);
    value->data.resize(size);
  }
  RegCloseKey(key);
  return value;
}

const std::string kDarrowmere = "Software\\Darrowmere";

TEST(Win32Settings, LoadSettingsReadsWhatTheInstallerLeft) {
  for (const LoadSettingsCase& c : LoadSettingsCases()) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so no case sees the values of the one before.
    ScratchKey scratch(HKEY_CURRENT_USER, "Software", "Darrowmere");
    // This value makes the key exist even for a case that lists no values of its own.
    if (c.keyExists) SetRaw(HKEY_CURRENT_USER, kSettingsKey, "unrelated", REG_SZ, Bytes("x\0"s));
    for (const SettingsValue& value : c.values) {
      SetRaw(HKEY_CURRENT_USER, kSettingsKey, value.name, value.type, value.data);
    }
    // Only after the values are written, since SetRaw could not open the key for writing any more.
    if (c.readOnly) SetKeyAccess(HKEY_CURRENT_USER, kSettingsKey, kReadOnly);
    CheckLoadSettings(c);
    // Without this the scratch key could not delete the tree, and the next case would start with
    // it.
    if (c.readOnly) SetKeyAccess(HKEY_CURRENT_USER, kSettingsKey, kFullAccess);
    if (!c.keyExists) {
      // Loading must not create the key it did not find, nor its parent.
      EXPECT_FALSE(RawKeyExists(HKEY_CURRENT_USER, kDarrowmere));
    }
  }
}

TEST(Win32Settings, SaveVersionStoresTextAndLeavesClientPathAlone) {
  ScratchKey scratch(HKEY_CURRENT_USER, "Software", "Darrowmere");
  // Stored as "Version" and read back below as "version": value names ignore case, so saving
  // replaces this value and adds no second one.
  SetRaw(HKEY_CURRENT_USER, kSettingsKey, "Version", REG_SZ, Bytes("0.83.0\0"s));
  SetRaw(HKEY_CURRENT_USER, kSettingsKey, "clientpath", REG_EXPAND_SZ, Bytes("%G%\0"s));

  SaveVersion("0.84.0");
  EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, kSettingsKey, "version"),
            (RegistryValue{REG_SZ, Bytes("0.84.0\0"s)}));
  // Both the type and the text stay. A save that rewrote all settings as plain text would turn
  // REG_EXPAND_SZ into REG_SZ.
  EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, kSettingsKey, "clientpath"),
            (RegistryValue{REG_EXPAND_SZ, Bytes("%G%\0"s)}));

  const std::optional<LauncherSettings> settings = LoadSettings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->version, "0.84.0");
  // The path is handed on as stored, with the variable not expanded.
  EXPECT_EQ(settings->clientPath, "%G%");
}

TEST(Win32Settings, SaveVersionFailsNamingVersionAndCreatesNothing) {
  // Both cases load the settings successfully first, so the failure arises between the start and
  // the save. The error text is the same for both.
  for (bool keyDeleted : {true, false}) {
    SCOPED_TRACE(keyDeleted ? "key deleted after start" : "write access lost");
    ScratchKey scratch(HKEY_CURRENT_USER, "Software", "Darrowmere");
    SetRaw(HKEY_CURRENT_USER, kSettingsKey, "version", REG_SZ, Bytes("0.83.0\0"s));
    ASSERT_TRUE(LoadSettings());
    if (keyDeleted) {
      scratch.Remove();
    } else {
      SetKeyAccess(HKEY_CURRENT_USER, kSettingsKey, kReadOnly);
    }

    try {
      SaveVersion("0.84.0");
      ADD_FAILURE() << "no error";
    } catch (const RegistryError& error) {
      EXPECT_STREQ(error.what(), "Failed to set data for 'version'");
    }
    if (keyDeleted) {
      // The save must not bring a deleted key back, not even its parent.
      EXPECT_FALSE(RawKeyExists(HKEY_CURRENT_USER, kDarrowmere));
    } else {
      // Needed for the scratch key's cleanup; the value read next shows that the failed save left
      // the old version in place.
      SetKeyAccess(HKEY_CURRENT_USER, kSettingsKey, kFullAccess);
      EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, kSettingsKey, "version"),
                (RegistryValue{REG_SZ, Bytes("0.83.0\0"s)}));
    }
  }
}

TEST(Win32Registry, CreatesLocalMachineKeysWithTheirParents) {
  ScratchKey scratch(HKEY_LOCAL_MACHINE, "SOFTWARE", "Veyrmoor Test");
  Registry registry(RegistryRoot::LocalMachine);
  EXPECT_FALSE(registry.OpenKey("SOFTWARE\\Veyrmoor Test\\Game\\Realm", false));
  EXPECT_FALSE(registry.HasCurrentKey());

  // A leading backslash is accepted and means the same path, counted from the root.
  ASSERT_TRUE(registry.OpenKey("\\SOFTWARE\\Veyrmoor Test\\Game\\Realm", true));
  // Checked through the plain API in the 32-bit view, so keys made in the 64-bit view would not be
  // found.
  EXPECT_TRUE(RawKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veyrmoor Test\\Game"));
  EXPECT_TRUE(RawKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veyrmoor Test\\Game\\Realm"));
  // Looked up from the root, whichever key is current, and without regard to case.
  EXPECT_TRUE(registry.KeyExists("software\\veyrmoor test\\GAME"));
  EXPECT_FALSE(Registry(RegistryRoot::CurrentUser).KeyExists("SOFTWARE\\Veyrmoor Test"));
}

TEST(Win32Registry, ValuesComeBackByteForByteAndAsTheGameReadsThem) {
  // Several of these do not fit their type: text without a terminator or with a NUL inside, a
  // dword of two bytes, no data at all. They have to come back unchanged, neither completed nor
  // cut.
  const std::vector<SettingsValue> cases = {
      {"text", REG_SZ, Bytes("C:\\Games\\\"x\"\0"s)},
      {"ansi", REG_SZ, Bytes("\xC8\xE3\xF0\xFB\0"s)},
      {"empty text", REG_SZ, Bytes("\0"s)},
      {"nul inside", REG_SZ, Bytes("a\0b\0"s)},
      {"line breaks", REG_SZ, Bytes("a\r\nb\0"s)},
      {"no nul", REG_SZ, Bytes("ab")},
      {"no data", REG_SZ, {}},
      {"short dword", REG_DWORD, {1, 2}},
      {"none", REG_NONE, {}},
      {"expand", REG_EXPAND_SZ, Bytes("%TEMP%\0"s)},
      {"multi", REG_MULTI_SZ, Bytes("a\0b\0\0"s)},
      {"dword", REG_DWORD, {0xd2, 0x04, 0x00, 0x00}},
      {"binary", REG_BINARY, {0x00, 0xff, 0x10, 0x0d, 0x0a}},
      {"empty binary", REG_BINARY, {}},
      {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0x80}},
      {"", REG_SZ, Bytes("default\0"s)},
  };
  const std::string path = "SOFTWARE\\Veyrmoor Test\\Values";
  ScratchKey scratch(HKEY_LOCAL_MACHINE, "SOFTWARE", "Veyrmoor Test");
  {
    // Ends before the reading starts, so the values are read through a handle of their own.
    Registry registry(RegistryRoot::LocalMachine);
    ASSERT_TRUE(registry.OpenKey(path, true));
    for (const SettingsValue& c : cases) registry.WriteValue(c.name, c.type, c.data);
  }
  Registry registry(RegistryRoot::LocalMachine);
  ASSERT_TRUE(registry.OpenKey(path, false));
  for (const SettingsValue& c : cases) {
    SCOPED_TRACE(c.name);
    const RegistryValue expected{c.type, c.data};
    // Read through the class and through the plain API. Comparing both with the expected bytes
    // finds a change made in writing even if the class would undo it in reading.
    EXPECT_EQ(registry.QueryValue(c.name), expected);
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, path, c.name), expected);
  }
  // A missing value is nullopt, which keeps it apart from "no data" and "none", which exist with
  // zero bytes.
  EXPECT_EQ(registry.QueryValue("missing"), std::nullopt);
}

TEST(Win32Registry, AWriteWithoutACurrentKeyFailsNamingTheValue) {
  Registry registry(RegistryRoot::LocalMachine);
  // The failed open leaves no current key. Nothing is created here or by the write below, so this
  // test needs no scratch key.
  EXPECT_FALSE(registry.OpenKey("SOFTWARE\\Veyrmoor Test\\Absent", false));
  try {
    registry.WriteValue("Realm", REG_DWORD, std::vector<std::uint8_t>{1, 0, 0, 0});
    ADD_FAILURE() << "no error";
  } catch (const RegistryError& error) {
    EXPECT_STREQ(error.what(), "Failed to set data for 'Realm'");
  }
}

}  // namespace
