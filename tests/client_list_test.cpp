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
  const std::vector<ClientFile> files = {
      {"Data\\common.mpq", 1234567890123, digest},
      {"\xc4\xe0\xed\xed\xfb\\my file.txt", 0, {}},  // "Данны\\my file.txt" in code page 1251
  };
  const std::string text = FormatClientList(files);
  EXPECT_EQ(text.substr(0, 64 + 15), "ab" + std::string(60, '0') + "01 1234567890123 ");
  const std::vector<ClientFile> read = ParseClientList(text);
  ASSERT_EQ(read.size(), 2u);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(read[i].path, files[i].path);
    EXPECT_EQ(read[i].size, files[i].size);
    EXPECT_EQ(read[i].sha256, files[i].sha256);
  }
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
      kHash + " 5 a\tb.txt",
      kHash + " 5 a.txt\r\n" + kHash + " 6 A.TXT",
      kHash + " 5 \xc4.txt\r\n" + kHash + " 6 \xe4.txt",  // Д and д: one name to Windows
      kHash + " 5 a.txt\r\n\r\n" + kHash + " 6 b.txt",
  };
  for (const std::string& text : refused) {
    EXPECT_THROW(ParseClientList(text), ClientListError) << text;
  }
  for (const std::string path : {"console.txt", "Data\\nul1", "a..b", "..a", ".hidden"}) {
    EXPECT_TRUE(IsClientFilePath(path)) << path;
  }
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
