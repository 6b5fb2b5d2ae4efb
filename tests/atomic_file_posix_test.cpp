// What only POSIX lets a test arrange: a disk that fills up, file permissions, and a reader
// racing the writer on an open file.
// ctest-labels: threaded
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include "platform/files/atomic_file.h"
#include "support/temp_dir.h"

using testing::ElementsAre;

namespace {

// The child process may write at most 64 KiB per file, so a 1 MiB replacement runs out of room
// half-way, as it would on a full disk. It exits 0 when it got the right error.
int ReplaceOnAFullDisk(const std::filesystem::path& target) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{64 * 1024, 64 * 1024};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
  try {
    platform::ReplaceFile(target, std::string(1 << 20, 'n'));
    return 1;
  } catch (const platform::FileError& error) {
    const std::string expected = "'" + target.string() + "': " + std::strerror(EFBIG);
    return std::string(error.what()).find(expected) != std::string::npos ? 0 : 2;
  } catch (...) {
    return 3;
  }
}

TEST(AtomicFilePosix, AFullDiskKeepsTheOldFileAndLeavesNoTemporaryFile) {
  TempDir folder;
  const std::filesystem::path target = folder / "patch.mpq";
  WriteFileBytes(target, "old content");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(ReplaceOnAFullDisk(target));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(ReadFileBytes(target), "old content");
  EXPECT_THAT(FileNamesIn(folder.Path()), ElementsAre("patch.mpq"));
}

TEST(AtomicFilePosix, AReplacedFileKeepsItsPermissions) {
  TempDir folder;
  const std::filesystem::path target = folder / "launcher";
  WriteFileBytes(target, "#!/bin/sh\n");
  ASSERT_EQ(::chmod(target.c_str(), 0750), 0);
  platform::ReplaceFile(target, "#!/bin/sh\nexit 0\n");
  struct stat status;
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0750u);
}

TEST(AtomicFilePosix, AReaderNeverSeesAHalfWrittenFile) {
  TempDir folder;
  const std::filesystem::path target = folder / "realmlist.wtf";
  constexpr std::size_t kSize = 1 << 20;
  WriteFileBytes(target, std::string(kSize, 'a'));

  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 40; ++i)
      platform::ReplaceFile(target, std::string(kSize, i % 2 == 0 ? 'b' : 'a'));
    done = true;
  });
  int reads = 0;
  while (!done || reads == 0) {
    const std::string content = ReadFileBytes(target);
    ++reads;
    ASSERT_EQ(content.size(), kSize);
    ASSERT_EQ(content.find_first_not_of(content.front()), std::string::npos);
  }
  writer.join();
  EXPECT_THAT(FileNamesIn(folder.Path()), ElementsAre("realmlist.wtf"));
}

}  // namespace
