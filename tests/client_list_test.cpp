#include "update/repair/client_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace update;

namespace {

const std::string kHash(64, 'a');

TEST(ClientList, ReadsWhatItWritesWithSpacesAndCyrillicInPaths) {
  platform::Sha256Digest digest{};
  digest[0] = 0xAB;
  digest[31] = 0x01;
  std::vector<ClientFile> files = {
      {"Data\\common.mpq", 1234567890123, digest},
      {"\xc4\xe0\xed\xed\xfb\\my file.txt", 0, {}},  // "Данны\\my file.txt" in code page 1251
      {"Data\\patch.MPQ", 77, {}},
  };
  files[0].archive = true;
  files[0].members = {{"Interface\\Glues\\my logo.blp", 5, digest}, {"empty", 0, {}}};
  files[2].archive = true;  // an archive that holds nothing listed
  const std::string text = FormatClientList(files);
  EXPECT_EQ(text.substr(0, 24 + 8 + 64 + 15),
            "veyrmoor-client-list 2\r\narchive ab" + std::string(60, '0') + "01 1234567890123 ");
  const std::vector<ClientFile> read = ParseClientList(text);
  ASSERT_EQ(read.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(read[i].path, files[i].path);
    EXPECT_EQ(read[i].size, files[i].size);
    EXPECT_EQ(read[i].sha256, files[i].sha256);
    EXPECT_EQ(read[i].archive, files[i].archive);
    ASSERT_EQ(read[i].members.size(), files[i].members.size());
    for (std::size_t m = 0; m < files[i].members.size(); ++m) {
      EXPECT_EQ(read[i].members[m].name, files[i].members[m].name);
      EXPECT_EQ(read[i].members[m].size, files[i].members[m].size);
      EXPECT_EQ(read[i].members[m].sha256, files[i].members[m].sha256);
    }
  }
  EXPECT_EQ(FormatClientList(read), text);
  EXPECT_TRUE(ParseClientList("").empty());
  EXPECT_EQ(ParseClientList(kHash + " 5 a.txt\n" + kHash + " 6 b.txt").size(), 2u);
  EXPECT_EQ(ClientListName("0.85.0"), "client_0_85_0.txt");
  EXPECT_EQ(ClientFileAddress(digest), "files/ab" + std::string(60, '0') + "01");
}

// A list is a plan for writing files: no line may aim outside the client folder, at a device,
// or at one file twice.
TEST(ClientList, RefusesLinesThatDoNotReadOrAimOutsideTheClient) {
  const std::vector<std::string> refused = {
      "nothing here",
      kHash + " 5",
      kHash.substr(1) + " 5 a.txt",
      "zz" + kHash.substr(2) + " 5 a.txt",
      kHash + " -5 a.txt",
      kHash + " 5x a.txt",
      kHash + "  a.txt",
      kHash + " 5 ",
      kHash + " 5 ..\\evil.dll",
      kHash + " 5 Data\\..\\..\\evil.dll",
      kHash + " 5 .\\a.txt",
      kHash + " 5 \\Windows\\evil.dll",
      kHash + " 5 C:\\Windows\\evil.dll",
      kHash + " 5 C:evil.dll",
      kHash + " 5 \\\\server\\share\\evil.dll",
      kHash + " 5 Data/../evil.dll",
      kHash + " 5 Data\\\\a.txt",
      kHash + " 5 Data\\",
      kHash + " 5 a.txt:stream",
      kHash + " 5 a.txt.",
      kHash + " 5 a.txt ",
      kHash + " 5 NUL",
      kHash + " 5 Data\\con.txt",
      kHash + " 5 com1",
      // Every other name Windows takes for a device, whatever follows the dot.
      kHash + " 5 CONIN$",
      kHash + " 5 Data\\conout$.txt",
      kHash + " 5 clock$",
      kHash + " 5 COM0",
      kHash + " 5 lpt0.dll",
      kHash + " 5 COM\xb9",            // COM¹ in the Western code page
      kHash + " 5 lpt\xb2.txt",        // LPT²
      kHash + " 5 Data\\COM\xc2\xb3",  // COM³ in UTF-8
      kHash + " 5 a\tb.txt",
      kHash + " 5 a.txt\r\n" + kHash + " 6 A.TXT",
      kHash + " 5 \xc4.txt\r\n" + kHash + " 6 \xe4.txt",  // Д and д: one name to Windows
      kHash + " 5 a.txt\r\n\r\n" + kHash + " 6 b.txt",
  };
  for (const std::string& text : refused) {
    EXPECT_THROW(ParseClientList(text), ClientListError) << text;
  }
  for (const std::string path :
       {"console.txt", "Data\\nul1", "a..b", "..a", ".hidden", "COM10", "LPT", "clock.txt"}) {
    EXPECT_TRUE(IsClientFilePath(path)) << path;
  }
}

// Names inside an archive are given to the archive library and shown to the player: the same
// rules as paths, and none of the library's own files, which it writes itself.
TEST(ClientList, RefusesArchiveLinesThatDoNotReadOrNameHostileFiles) {
  const std::string header = "veyrmoor-client-list 2\r\n";
  const std::string archive = "archive " + kHash + " 9 Data\\common.mpq\r\n";
  const std::vector<std::string> refused = {
      "veyrmoor-client-list 3\r\nfile " + kHash + " 5 a.txt",
      header + kHash + " 5 a.txt",  // a line of the first format in a list of the second
      header + "folder " + kHash + " 5 a.txt",
      header + "in " + kHash + " 5 a.txt",  // no archive before it
      header + "file " + kHash + " 5 a.txt\r\nin " + kHash + " 5 b.txt",
      header + archive + "in " + kHash + " 5",
      header + archive + "in " + kHash + " x b.txt",
      header + archive + "in " + kHash + " 5 ..\\b.txt",
      header + archive + "in " + kHash + " 5 \\b.txt",
      header + archive + "in " + kHash + " 5 C:\\b.txt",
      header + archive + "in " + kHash + " 5 a/../b.txt",
      header + archive + "in " + kHash + " 5 a\tb.txt",
      header + archive + "in " + kHash + " 5 (listfile)",
      header + archive + "in " + kHash + " 5 (Attributes)",
      header + archive + "in " + kHash + " 5 (signature)",
      header + archive + "in " + kHash + " 5 " + std::string(260, 'a'),
      header + archive + "in " + kHash + " 5 b.txt\r\nin " + kHash + " 6 B.TXT",
      header + archive + "archive " + kHash + " 9 DATA\\COMMON.MPQ",
  };
  for (const std::string& text : refused) {
    EXPECT_THROW(ParseClientList(text), ClientListError) << text;
  }
  // One name in two archives is two files.
  EXPECT_EQ(ParseClientList(header + archive + "in " + kHash + " 5 b.txt\r\narchive " + kHash +
                            " 9 other.mpq\r\nin " + kHash + " 5 b.txt\r\n")
                .size(),
            2u);
  EXPECT_TRUE(IsArchiveMemberName(std::string(259, 'a')));
}

TEST(ClientList, AnErrorNamesTheLine) {
  try {
    ParseClientList(kHash + " 5 a.txt\r\n" + kHash + " 5 ..\\b.txt\r\n");
    FAIL();
  } catch (const ClientListError& error) {
    EXPECT_EQ(std::string(error.what()),
              "line 2 of the client list names a path that is not a file inside the client "
              "folder: ..\\b.txt");
  }
}

}  // namespace
