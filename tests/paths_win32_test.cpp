// The launcher's own paths on Windows: used as written, drive letters and backslashes
// included, and naming the same files as the system's ANSI functions.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>

#include "platform/files/paths.h"
#include "support/temp_dir.h"

namespace {

TEST(Win32Paths, LauncherPathsAreUsedAsWritten) {
  const char* const paths[] = {
      "C:\\Games\\Veyrmoor Client\\launcher.exe",
      "patches\\patch_0_84_0.mpq",
      "Pictures\\bcg.png",
      "C:\\Games/Veyrmoor Client/realmlist.wtf",  // ClientPath + "/Veyrmoor Client/..."
      "/Veyrmoor Client/realmlist.wtf",           // an empty ClientPath: the current drive
      "D:relative\\file.txt",
      "\\\\server\\share\\Game\\Data\\common.MPQ",
      "C:\\",
  };
  for (const std::string path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(platform::NativePath(path).native(), std::wstring(path.begin(), path.end()));
  }
  EXPECT_TRUE(platform::NativePath("").empty());
}

TEST(Win32Paths, AnAnsiFolderNameNamesTheFolderTheAnsiFunctionsSee) {
  TempDir folder;
  // The folder is made with the system's ANSI function, as the game's installer would; a
  // file is then written through NativePath and must be found by the ANSI function again.
  // On a Russian system the bytes are "Игры"; any ANSI code page maps them to some letters.
  const std::string client = LauncherPathText(folder.Path()) + "\\\xC8\xE3\xF0\xFB";
  ASSERT_TRUE(CreateDirectoryA(client.c_str(), nullptr)) << "error " << GetLastError();
  const std::string realmList = client + "\\realmlist.wtf";

  std::ofstream(platform::NativePath(realmList), std::ios::binary) << "set realmlist x";
  EXPECT_NE(GetFileAttributesA(realmList.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
