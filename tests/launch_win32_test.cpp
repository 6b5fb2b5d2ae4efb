// Starting the game through the real (Wine) shell: the program named by an ANSI path starts
// with its argument in its working folder, the launcher does not wait for it, and it keeps the
// game's process to tell whether it still runs. The started program is this test program
// itself, copied to where the game would be; the environment tells the copy to note what it
// was given and end, or to run on until a file appears.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/process/launch.h"
#include "platform/text/display_text.h"
#include "support/temp_dir.h"

namespace {

constexpr char kMarkerVariable[] = "VEYRMOOR_STARTED_MARKER";
constexpr char kHoldVariable[] = "VEYRMOOR_STARTED_HOLD";

// Runs before GoogleTest in the started copy: writes its command line and working folder
// into the marker (whole, by a rename) and ends the process.
const bool startedCopy = [] {
  const char* marker = std::getenv(kMarkerVariable);
  if (marker == nullptr) return false;
  char folder[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, folder);
  const std::string note = std::string(GetCommandLineA()) + "\n" + folder;
  const std::string partial = std::string(marker) + ".partial";
  HANDLE file = CreateFileA(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, note.data(), static_cast<DWORD>(note.size()), &written, nullptr);
  CloseHandle(file);
  MoveFileA(partial.c_str(), marker);
  // Held: runs on until the named file appears (a minute at most, should the test be gone).
  if (const char* hold = std::getenv(kHoldVariable)) {
    for (int waited = 0; waited < 1200 && GetFileAttributesA(hold) == INVALID_FILE_ATTRIBUTES;
         ++waited) {
      Sleep(50);
    }
  }
  ExitProcess(0);
}();

std::string ThisProgram() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

bool SameFolder(std::string a, std::string b) {
  if (a.ends_with('\\')) a.pop_back();
  if (b.ends_with('\\')) b.pop_back();
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                        b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

TEST(Win32Launch, StartsTheGameWithItsArgumentInItsFolder) {
  // An ASCII client folder, and a Cyrillic one ("Игры" on a Russian system) as many players
  // have; the launcher's texts are ANSI, so is the path handed to the shell.
  for (const std::string name : {"Games", "\xC8\xE3\xF0\xFB"}) {
    SCOPED_TRACE(name);
    TempDir folder;
    const std::string clientPath = LauncherPathText(folder.Path()) + "\\" + name;
    const std::string gameFolder = clientPath + "\\Veyrmoor Client";
    ASSERT_TRUE(CreateDirectoryA(clientPath.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(gameFolder.c_str(), nullptr));
    ASSERT_TRUE(CopyFileA(ThisProgram().c_str(), (gameFolder + "\\launcher.exe").c_str(), FALSE));
    const std::string marker = LauncherPathText(folder.Path()) + "\\started.txt";
    ScopedEnvironment tell(kMarkerVariable, marker);

    const auto game = platform::StartProgram(clientPath + "\\Veyrmoor Client\\launcher.exe",
                                             "-runonce", clientPath + "\\Veyrmoor Client\\");

    std::string note;
    for (int waited = 0; waited < 600 && note.empty(); ++waited) {
      if (GetFileAttributesA(marker.c_str()) != INVALID_FILE_ATTRIBUTES) {
        note = ReadFileBytes(folder.Path() / "started.txt");
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    ASSERT_FALSE(note.empty()) << "the game was not started";
    const std::string commandLine = note.substr(0, note.find('\n'));
    const std::string workingFolder = note.substr(note.find('\n') + 1);
    EXPECT_TRUE(commandLine.ends_with(" -runonce")) << commandLine;
    EXPECT_NE(commandLine.find(name), std::string::npos) << commandLine;
    EXPECT_TRUE(SameFolder(workingFolder, gameFolder)) << workingFolder;
    // The copy may still be ending; its folder goes when it has.
    for (int i = 0; i < 200 && game->Running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(game->Running());
    for (int i = 0; i < 100 && !DeleteFileA((gameFolder + "\\launcher.exe").c_str()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

// Play asks this to start no second copy: the game's process is known to run until it ends.
TEST(Win32Launch, TheStartedGameIsKnownToRunUntilItEnds) {
  TempDir folder;
  const std::string gameFolder = LauncherPathText(folder.Path()) + "\\Veyrmoor Client";
  ASSERT_TRUE(CreateDirectoryA(gameFolder.c_str(), nullptr));
  ASSERT_TRUE(CopyFileA(ThisProgram().c_str(), (gameFolder + "\\launcher.exe").c_str(), FALSE));
  const std::string marker = LauncherPathText(folder.Path()) + "\\started.txt";
  const std::string end = LauncherPathText(folder.Path()) + "\\end.txt";
  ScopedEnvironment tell(kMarkerVariable, marker);
  ScopedEnvironment hold(kHoldVariable, end);

  const auto game =
      platform::StartProgram(gameFolder + "\\launcher.exe", "-runonce", gameFolder + "\\");
  for (int waited = 0;
       waited < 600 && GetFileAttributesA(marker.c_str()) == INVALID_FILE_ATTRIBUTES; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(GetFileAttributesA(marker.c_str()), INVALID_FILE_ATTRIBUTES) << "not started";
  for (int look = 0; look < 5; ++look) {
    EXPECT_TRUE(game->Running());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A program without a window is as ready as it will ever be.
  EXPECT_TRUE(game->Ready(std::chrono::milliseconds(0)));

  WriteFileBytes(folder / "end.txt", "");
  for (int i = 0; i < 200 && game->Running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(game->Running());
  EXPECT_FALSE(game->Ready(std::chrono::milliseconds(0)));
  for (int i = 0; i < 100 && !DeleteFileA((gameFolder + "\\launcher.exe").c_str()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The player is told which file could not be started, instead of Play doing nothing.
TEST(Win32Launch, AGameThatCannotStartIsAnError) {
  TempDir folder;
  const std::string gameFolder = LauncherPathText(folder.Path()) + "\\Veyrmoor Client";
  try {
    platform::StartProgram(gameFolder + "\\launcher.exe", "-runonce", gameFolder + "\\");
    ADD_FAILURE() << "no error";
  } catch (const platform::LaunchError& error) {
    // The message is display text (UTF-8), the path in it as the player reads it.
    EXPECT_NE(std::string(error.what())
                  .find(platform::DisplayTextFromSystem(gameFolder + "\\launcher.exe")),
              std::string::npos)
        << error.what();
  }
}

}  // namespace
