// The installation's lock and the recovery after an install that was cut short, with real
// processes that end without cleaning up after themselves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files/atomic_file.h"
#include "support/temp_dir.h"
#include "update/install/install_journal.h"
#include "update/install/installation_recovery.h"

namespace {

using Outcome = RecoveryResult::Outcome;

TEST(InstallationLock, OneHolderAtATimeAcrossProcesses) {
  TempDir client;
  platform::FileLock first = LockInstallation(client.Path().string());
  ASSERT_TRUE(first.Held()) << first.Error();
  // Recovery leaves alone what the holder is doing, unless the holder itself asks for it.
  EXPECT_EQ(RecoverInstallation(client.Path().string()).outcome, Outcome::Busy);
  EXPECT_EQ(RecoverInstallation(client.Path().string(), &first).outcome, Outcome::NothingToDo);

  const pid_t child = fork();
  if (child == 0) _exit(LockInstallation(client.Path().string()).Held() ? 1 : 0);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process took the lock";

  first.Release();
  EXPECT_TRUE(LockInstallation(client.Path().string()).Held());
}

TEST(InstallationLock, DiesWithItsHolder) {
  TempDir client;
  const pid_t child = fork();
  if (child == 0) {
    platform::FileLock lock;
    while (!(lock = LockInstallation(client.Path().string())).Held()) usleep(1000);
    pause();  // killed while holding it
    _exit(0);
  }
  // Wait until the child holds it, then kill it.
  for (int i = 0; i < 500 && LockInstallation(client.Path().string()).Held(); ++i) usleep(2000);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(LockInstallation(client.Path().string()).Held());
}

TEST(InstallationRecovery, RemovesTheTemporaryFilesOfAKilledInstallAndNothingElse) {
  TempDir client;
  const std::filesystem::path targets = client / "Veyrmoor Client";
  std::filesystem::create_directories(targets);
  WriteFileBytes(targets / "kept.txt", "kept");
  // A temporary file of a writer that is not the killed install (this process).
  platform::AtomicFileWriter ours(targets / "ours.txt");
  ours.Write("ours", 4);

  const pid_t child = fork();
  if (child == 0) {
    // An install that dies while writing a "[file]" target: neither the note nor the
    // temporary file is cleaned up.
    std::filesystem::create_directories(InstallRecordFolder(client.Path().string()));
    auto* note = new TargetFolderRecord(InstallRecordFolder(client.Path().string()));
    note->Note(targets);
    auto* writer = new platform::AtomicFileWriter(targets / "big.bin");
    writer->Write("half", 4);
    _exit(0);
  }
  waitpid(child, nullptr, 0);
  ASSERT_EQ(FileNamesIn(targets).size(), 3u);

  EXPECT_EQ(RecoverInstallation(client.Path().string()).outcome, Outcome::Recovered);
  std::vector<std::string> left = FileNamesIn(targets);
  ASSERT_EQ(left.size(), 2u) << ::testing::PrintToString(left);
  EXPECT_EQ(left[0], "kept.txt");
  EXPECT_EQ(left[1].rfind("ours.txt.tmp-", 0), 0u);
  EXPECT_EQ(FileNamesIn(InstallRecordFolder(client.Path().string())),
            std::vector<std::string>{"lock"});
  EXPECT_EQ(RecoverInstallation(client.Path().string()).outcome, Outcome::NothingToDo);
}

TEST(InstallationRecovery, ADamagedRecordUndoesNothing) {
  TempDir client;
  const std::filesystem::path records = InstallRecordFolder(client.Path().string());
  std::filesystem::create_directories(records);
  WriteFileBytes(client / "game.mpq", "the archive as it is");
  WriteFileBytes(records / "0123456789abcdef.undo", "VMUNDO01 and then nothing that adds up");
  EXPECT_EQ(RecoverInstallation(client.Path().string()).outcome, Outcome::Recovered);
  EXPECT_EQ(ReadFileBytes(client / "game.mpq"), "the archive as it is");
  EXPECT_EQ(FileNamesIn(records), std::vector<std::string>{"lock"});
}

}  // namespace
