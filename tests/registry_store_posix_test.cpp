// The registry store of POSIX systems, through the same Registry class the launcher uses, on a
// real file in a temporary folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/registry/registry.h"
#include "platform/registry/registry_backend.h"
#include "support/temp_dir.h"

using platform::Registry;
using platform::RegistryError;
using platform::RegistryRoot;
using platform::RegistryValue;
using testing::HasSubstr;

namespace {

// Takes the bytes as given. A literal with the s suffix keeps its NULs, so "0.83.0\0"s gives seven
// bytes, while a plain "ab" gives two and no terminator.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// One value and the complete line expected for it in the store file, without its line end.
struct RoundTripCase {
  std::string name;
  RegistryValue value;
  std::string line;  // how regedit would spell it
};

TEST(RegistryStore, EveryValueTypeComesBackByteForByteInRegeditSpelling) {
  using namespace std::string_literals;
  // Text is written in quotes only when it ends in a NUL and has no other NUL or line break;
  // otherwise it becomes hex(1), so no byte is lost. A dword of four bytes is written as a number,
  // d2 04 00 00 being 000004d2 in little-endian order, and one of another length as hex(4). The
  // value with the empty name is written as @.
  const std::vector<RoundTripCase> cases = {
      {"plain", {platform::kRegSz, Bytes("0.83.0\0"s)}, R"("plain"="0.83.0")"},
      {"escapes",
       {platform::kRegSz, Bytes("C:\\Games\\\"x\"\0"s)},
       R"("escapes"="C:\\Games\\\"x\"")"},
      {"ansi", {platform::kRegSz, Bytes("\xC8\xE3\xF0\xFB\0"s)}, "\"ansi\"=\"\xC8\xE3\xF0\xFB\""},
      {"empty text", {platform::kRegSz, Bytes("\0"s)}, R"("empty text"="")"},
      {"nul inside", {platform::kRegSz, Bytes("a\0b\0"s)}, R"("nul inside"=hex(1):61,00,62,00)"},
      {"line breaks",
       {platform::kRegSz, Bytes("a\r\nb\0"s)},
       R"("line breaks"=hex(1):61,0d,0a,62,00)"},
      {"no nul", {platform::kRegSz, Bytes("ab")}, R"("no nul"=hex(1):61,62)"},
      {"no data", {platform::kRegSz, {}}, R"("no data"=hex(1):)"},
      {"expand",
       {platform::kRegExpandSz, Bytes("%TEMP%\0"s)},
       R"("expand"=hex(2):25,54,45,4d,50,25,00)"},
      {"multi", {platform::kRegMultiSz, Bytes("a\0b\0\0"s)}, R"("multi"=hex(7):61,00,62,00,00)"},
      {"binary", {platform::kRegBinary, {0x00, 0xff, 0x10}}, R"("binary"=hex:00,ff,10)"},
      {"empty binary", {platform::kRegBinary, {}}, R"("empty binary"=hex:)"},
      {"dword", {platform::kRegDword, {0xd2, 0x04, 0x00, 0x00}}, R"("dword"=dword:000004d2)"},
      {"short dword", {platform::kRegDword, {1, 2}}, R"("short dword"=hex(4):01,02)"},
      {"qword",
       {platform::kRegQword, {1, 2, 3, 4, 5, 6, 7, 0x80}},
       R"("qword"=hex(b):01,02,03,04,05,06,07,80)"},
      {"none", {platform::kRegNone, {}}, R"("none"=hex(0):)"},
      {"", {platform::kRegSz, Bytes("default\0"s)}, R"(@="default")"},
      {"na\"me\\", {platform::kRegSz, Bytes("x\0"s)}, R"("na\"me\\"="x")"},
  };
  TempRegistry store;
  {
    // The writer is gone before the file is read, and a second Registry does the reading, so the
    // values compared come from the store and not from the object that wrote them.
    Registry registry(RegistryRoot::CurrentUser);
    ASSERT_TRUE(registry.OpenKey("Software\\Round", true));
    for (const RoundTripCase& c : cases) registry.WriteValue(c.name, c.value.type, c.value.data);
  }
  const std::string text = store.Text();
  Registry registry(RegistryRoot::CurrentUser);
  ASSERT_TRUE(registry.OpenKey("Software\\Round", false));
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(registry.QueryValue(c.name), c.value);
    // The line ends on both sides make this a match of a whole line, not of a part of a longer
    // one.
    EXPECT_THAT(text, HasSubstr("\n" + c.line + "\n"));
  }
}

TEST(RegistryStore, CreatingAKeyCreatesTheFileAndEveryParent) {
  TempRegistry store;
  Registry registry(RegistryRoot::LocalMachine);
  // Opening without the create flag only looks: it returns false and leaves no file behind.
  EXPECT_FALSE(registry.OpenKey("SOFTWARE\\Example\\Game", false));
  EXPECT_FALSE(std::filesystem::exists(store.StorePath()));

  ASSERT_TRUE(registry.OpenKey("SOFTWARE\\Example\\Game", true));
  // Each parent gets a section of its own, the outermost first; the root alone gets none.
  EXPECT_EQ(store.Text(),
            "REGEDIT4\n"
            "\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n"
            "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Example]\n"
            "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Example\\Game]\n");
  EXPECT_TRUE(registry.KeyExists("SOFTWARE\\Example"));
  // The same path under another root is a different key.
  EXPECT_FALSE(Registry(RegistryRoot::CurrentUser).KeyExists("SOFTWARE\\Example"));
}

TEST(RegistryStore, AWriteKeepsEverythingElseAsItWas) {
  TempRegistry store;
  // The text holds what a rewrite could easily disturb: CRLF line ends, comments, a value
  // continued on a second line, an upper-case DWORD and a last line without a line end.
  const std::string before =
      "REGEDIT4\r\n"
      "; kept by hand\r\n"
      "\r\n"
      "[HKEY_CLASSES_ROOT\\.mpq]\r\n"
      "@=\"MpqFile\"\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Darrowmere\\Veyrmoor]\r\n"
      "\"Version\"=\"0.83.0\"\r\n"
      "\"Blob\"=hex:01,02,\\\r\n"
      "  03,04\r\n"
      "\"Count\"=DWORD:0000002A\r\n"
      "; the folder\r\n"
      "\"clientpath\"=\"C:\\\\Games\"\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"
      "\"Version\"=\"9\"";
  store.SetText(before);
  {
    Registry registry(RegistryRoot::CurrentUser);
    // Key paths are matched without regard to case, and the section keeps the spelling it has in
    // the file.
    ASSERT_TRUE(registry.OpenKey("software\\DARROWMERE\\veyrmoor", false));
    // The continued value is read as one: 01,02 from the first line and 03,04 from the next.
    EXPECT_EQ(registry.QueryValue("blob"), (RegistryValue{platform::kRegBinary, {1, 2, 3, 4}}));
    // Finds "Version" despite the case and replaces only its text; the name stays as the file
    // spells it, and the line stays where it was.
    registry.WriteString("VERSION", "0.84.0");
    // A new value goes after the last one of its section, before the blank line that separates it
    // from the next section.
    registry.WriteString("Added", "yes");
    // A new key goes to the end of the file, away from its parent. The unfinished last line first
    // gets its line end, and the new lines use the CRLF of the rest.
    ASSERT_TRUE(registry.OpenKey("Software\\Darrowmere\\Veyrmoor\\Sub", true));
  }
  EXPECT_EQ(store.Text(),
            "REGEDIT4\r\n"
            "; kept by hand\r\n"
            "\r\n"
            "[HKEY_CLASSES_ROOT\\.mpq]\r\n"
            "@=\"MpqFile\"\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software\\Darrowmere\\Veyrmoor]\r\n"
            "\"Version\"=\"0.84.0\"\r\n"
            "\"Blob\"=hex:01,02,\\\r\n"
            "  03,04\r\n"
            "\"Count\"=DWORD:0000002A\r\n"
            "; the folder\r\n"
            "\"clientpath\"=\"C:\\\\Games\"\r\n"
            "\"Added\"=\"yes\"\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"
            "\"Version\"=\"9\"\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software\\Darrowmere\\Veyrmoor\\Sub]\r\n");
}

// A text the store must refuse, and the line, counted from 1, that the error must name.
struct MalformedCase {
  std::string text;
  int line;
};

TEST(RegistryStore, AMalformedFileIsAnErrorNamingFileAndLineAndIsNeverOverwritten) {
  const std::vector<MalformedCase> cases = {
      {"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n", 1},
      {"REGEDIT4\n\"early\"=\"value\"\n", 2},
      {"REGEDIT4\n\n[HKEY_CURRENT_USER\\A\n", 3},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=\"x\\ty\"\n", 3},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=\"open\n", 3},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=dword:123456789\n", 3},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,02,\\\n  03,zz\n", 4},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,\\\n", 3},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=hex(x):01\n", 3},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"a\"=-\n", 3},
      {"REGEDIT4\n[-HKEY_CURRENT_USER\\A]\n", 2},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\\\A]\n", 2},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\nversion=1\n", 3},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.text);
    TempRegistry store;
    store.SetText(c.text);
    const std::string expected =
        "'" + store.StorePath().string() + "' at line " + std::to_string(c.line) + ":";
    // Constructed outside the try: the constructor does not report a bad store, the first access
    // does.
    Registry registry(RegistryRoot::CurrentUser);
    try {
      registry.KeyExists("A");
      ADD_FAILURE() << "read without an error";
    } catch (const RegistryError& error) {
      EXPECT_THAT(error.what(), HasSubstr(expected));
    }
    // Asking to create the key must fail as well and not start a new store over the text that
    // could not be read.
    EXPECT_THROW(registry.OpenKey("A", true), RegistryError);
    EXPECT_EQ(store.Text(), c.text);
  }
}

// Two launchers, or a launcher and an install, write at the same time: the lock and the fresh
// read under it make sure neither loses the other's values.
TEST(RegistryStore, TwoProcessesWritingAtOnceLoseNoUpdate) {
  TempRegistry store;
  constexpr int kWrites = 60;
  std::vector<pid_t> children;
  for (std::string prefix : {"first", "second"}) {
    // The children inherit the path of the store and leave through _exit, so they neither run the
    // rest of the test nor the parent's destructors, which would otherwise clean up while the
    // other child still writes.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A failed check in a child would not reach the parent's test result, so the exit status
      // carries it: 1 for an exception, 2 for a key that did not open.
      int status = 0;
      try {
        for (int i = 0; i < kWrites; ++i) {
          // A new Registry for each write makes both processes open, and at first create, the same
          // key over and over while the other is writing.
          Registry registry(RegistryRoot::CurrentUser);
          if (!registry.OpenKey("Software\\Race", true)) status = 2;
          registry.WriteString(prefix + std::to_string(i), std::to_string(i));
        }
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status of its own and fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  Registry registry(RegistryRoot::CurrentUser);
  ASSERT_TRUE(registry.OpenKey("Software\\Race", false));
  // Both sets of 60 values must be there. A process that wrote back an outdated copy of the file
  // would have dropped some of the other's.
  for (std::string prefix : {"first", "second"}) {
    for (int i = 0; i < kWrites; ++i)
      EXPECT_EQ(registry.ReadString(prefix + std::to_string(i)), std::to_string(i));
  }
  // The lock file stays beside the store, but no temporary file does.
  EXPECT_THAT(FileNamesIn(store.StorePath().parent_path()),
              testing::ElementsAre("registry.reg", "registry.reg.lock"));
}

const std::string kSettingsText =
    "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Darrowmere\\Veyrmoor]\n\"version\"=\"0.83.0\"\n";

TEST(RegistryStore, AStoreThatCannotBeWrittenRefusesTheKeyForWriting) {
  TempRegistry store;
  store.SetText(kSettingsText);
  // Opened while writing still works, so it holds a current key when the store is blocked; the
  // second Registry meets the block when it opens.
  Registry opened(RegistryRoot::CurrentUser);
  ASSERT_TRUE(opened.OpenKey("Software\\Darrowmere\\Veyrmoor", false));
  store.BlockWrites();

  Registry registry(RegistryRoot::CurrentUser);
  EXPECT_TRUE(registry.KeyExists("Software\\Darrowmere\\Veyrmoor"));
  // The key exists and nothing is to be created, but OpenKey also asks for write access and so
  // returns false. No key is current afterwards, and ReadString then gives an empty text.
  EXPECT_FALSE(registry.OpenKey("Software\\Darrowmere\\Veyrmoor", false));
  EXPECT_FALSE(registry.HasCurrentKey());
  EXPECT_EQ(registry.ReadString("version"), "");
  EXPECT_FALSE(registry.OpenKey("Software\\New", true));

  // The key opened earlier can still be read. Only the write fails, with an error that names the
  // value, and the file keeps its text.
  EXPECT_EQ(opened.ReadString("version"), "0.83.0");
  try {
    opened.WriteString("version", "0.84.0");
    ADD_FAILURE() << "write went through";
  } catch (const RegistryError& error) {
    EXPECT_STREQ(error.what(), "Failed to set data for 'version'");
  }
  EXPECT_EQ(store.Text(), kSettingsText);
}

TEST(RegistryStore, AStoreWhoseFolderCannotExistIsAnEmptyRegistryThatCannotBeWritten) {
  TempDir folder;
  // A plain file stands where the store's folder would have to be, so the folder cannot be
  // created.
  WriteFileBytes(folder / "file", "not a folder");
  ScopedEnvironment environment("VEYRMOOR_REGISTRY", (folder / "file" / "registry.reg").string());
  Registry registry(RegistryRoot::CurrentUser);
  // A store that cannot exist reads as empty, not as an error. Only the write throws, as OpenKey
  // left no current key.
  EXPECT_FALSE(registry.KeyExists("Software"));
  EXPECT_FALSE(registry.OpenKey("Software\\Darrowmere\\Veyrmoor", true));
  EXPECT_THROW(registry.WriteString("version", "0.84.0"), RegistryError);
  EXPECT_EQ(ReadFileBytes(folder / "file"), "not a folder");
}

TEST(RegistryStore, TheStoreIsFoundThroughTheEnvironment) {
  struct Case {
    std::optional<std::string> registry, config;
    std::string expected;
  };
  // VEYRMOOR_REGISTRY comes first and names the file itself; an empty one counts as not set.
  // XDG_CONFIG_HOME is used only if it is an absolute path, so "relative" falls through to .config
  // under HOME.
  const std::vector<Case> cases = {
      {"/x/own.reg", "/cfg", "/x/own.reg"},
      {"", "/cfg", "/cfg/veyrmoor/registry.reg"},
      {std::nullopt, "relative", "/home/player/.config/veyrmoor/registry.reg"},
      {std::nullopt, std::nullopt, "/home/player/.config/veyrmoor/registry.reg"},
  };
  ScopedEnvironment home("HOME", "/home/player");
  for (const Case& c : cases) {
    ScopedEnvironment registry("VEYRMOOR_REGISTRY", c.registry);
    ScopedEnvironment config("XDG_CONFIG_HOME", c.config);
    EXPECT_EQ(platform::RegistryStorePath(), c.expected);
  }
}

}  // namespace
