// The start-up sweep of files an install set aside: only names in the launcher's own form go,
// wherever the launcher sits, so a player's own backups beside it stay.
#include "platform/files/set_aside.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

TEST(SetAside, OnlyTheLaunchersOwnSetAsideFilesAreRemoved) {
  TempDir folder;
  const std::filesystem::path deep = folder / "plugins" / "platforms";
  const std::filesystem::path deeper = deep / "more";
  std::filesystem::create_directories(deeper);
  const std::vector<std::filesystem::path> removed = {folder / "a.exe.veyrmoor-old-1",
                                                      deep / "Qt6Core.dll.veyrmoor-old-12"};
  const std::vector<std::filesystem::path> kept = {
      // A player's own backups and names merely like the launcher's.
      folder / "a.exe.old-1", folder / "Saves.old-2", deep / "notes.old-3",
      folder / "a.exe.veyrmoor-old-", folder / "a.exe.veyrmoor-old-1x", folder / ".veyrmoor-old-1",
      folder / "a.exe.VEYRMOOR-OLD-2", folder / "a.exe",
      // Below the two levels the sweep looks into.
      deeper / "b.dll.veyrmoor-old-1"};
  for (const auto& file : removed) WriteFileBytes(file, "x");
  for (const auto& file : kept) WriteFileBytes(file, "x");
  // A folder in the set-aside form is not a file the launcher set aside.
  std::filesystem::create_directories(folder / "dir.veyrmoor-old-1");

  platform::RemoveSetAsideFiles(folder.Path());

  for (const auto& file : removed) EXPECT_FALSE(std::filesystem::exists(file)) << file;
  for (const auto& file : kept) EXPECT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_TRUE(std::filesystem::is_directory(folder / "dir.veyrmoor-old-1"));
}

}  // namespace
