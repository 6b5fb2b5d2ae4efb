// The whole-file lock on both systems: one holder at a time, also within one process, and the
// lock gone with its holder.
#include "platform/files/file_lock.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using State = platform::FileLock::State;

TEST(FileLock, OneHolderAtATimeAlsoWithinOneProcess) {
  TempDir folder;
  const std::filesystem::path file = folder / "lock";
  {
    platform::FileLock first = platform::FileLock::TryAcquire(file);
    ASSERT_EQ(first.GetState(), State::Held) << first.Error();
    EXPECT_EQ(platform::FileLock::TryAcquire(file).GetState(), State::Busy);

    platform::FileLock moved = std::move(first);
    EXPECT_EQ(first.GetState(), State::NotHeld);
    EXPECT_EQ(platform::FileLock::TryAcquire(file).GetState(), State::Busy);
    moved.Release();
    EXPECT_EQ(moved.GetState(), State::NotHeld);

    platform::FileLock again = platform::FileLock::TryAcquire(file);
    EXPECT_EQ(again.GetState(), State::Held);
  }
  // Gone with its holder; the file stays, so that every launcher locks the same one.
  EXPECT_EQ(platform::FileLock::TryAcquire(file).GetState(), State::Held);
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(FileLock, AFileThatCannotBeMadeFailsWithTheReason) {
  TempDir folder;
  platform::FileLock lock = platform::FileLock::TryAcquire(folder / "missing" / "lock");
  EXPECT_EQ(lock.GetState(), State::Failed);
  EXPECT_FALSE(lock.Error().empty());
}

}  // namespace
