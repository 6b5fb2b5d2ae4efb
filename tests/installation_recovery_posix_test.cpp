// The installation's lock and the recovery after an install that was cut short, with real
// processes that end without cleaning up after themselves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/atomic_file.h"
#include "support/temp_dir.h"
#include "update/install/install_journal.h"
#include "update/install/installation_recovery.h"

using namespace update;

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

// Records that name paths no install of this client writes are set aside, never obeyed: the
// files and folders outside stay exactly as they were, the record is kept under another name,
// and the result says so. A record inside the client folder is still carried out.
TEST(InstallationRecovery, RecordsNamingPathsOutsideTheClientAreSetAsideNotObeyed) {
  namespace fs = std::filesystem;
  struct Case {
    std::string name;
    // Makes the record in `records`; `client` is the client folder, `outside` a folder beside it
    // holding victim.txt ("the player's file") and victim.txt.compacting/kept.txt.
    std::function<void(const fs::path& records, const fs::path& client, const fs::path& outside)>
        make;
    bool obeyed;
  };
  // An undo record of `archive` taken when it held its first four bytes only.
  auto undo = [](const fs::path& archive, bool compactionFollows = false) {
    return [=](const fs::path& records, const fs::path&, const fs::path&) {
      ArchiveJournal journal = ArchiveJournal::Begin(records, archive, 4, {});
      if (compactionFollows) journal.Commit(true);
    };
  };
  const std::vector<Case> cases = {
      {"a file outside the client folder",
       [&](const fs::path& r, const fs::path& c, const fs::path& o) {
         undo(o / "victim.txt")(r, c, o);
       },
       false},
      {"a NUL byte that hides a folder outside",
       [&](const fs::path& r, const fs::path& c, const fs::path& o) {
         // The system reads the path up to the NUL: the folder, then whole with ".compacting".
         undo(fs::path(o.string() + std::string(1, '\0') + "/inside.mpq"))(r, c, o);
       },
       false},
      {"\"..\" out of the client folder",
       [&](const fs::path& r, const fs::path& c, const fs::path& o) {
         undo(c / "Veyrmoor Client" / ".." / ".." / o.filename() / "victim.txt")(r, c, o);
       },
       false},
      {"a symbolic link on the way",
       [&](const fs::path& r, const fs::path& c, const fs::path& o) {
         fs::create_directory_symlink(o, c / "Data");
         undo(c / "Data" / "victim.txt")(r, c, o);
       },
       false},
      {"a compaction of an archive outside",
       [&](const fs::path& r, const fs::path& c, const fs::path& o) {
         undo(o / "victim.txt", /*compactionFollows=*/true)(r, c, o);
       },
       false},
      {"target folders outside",
       [](const fs::path& r, const fs::path&, const fs::path& o) {
         WriteFileBytes(r / kTargetFolderRecordName, "4242\n" + o.string() + "\n");
         WriteFileBytes(o / "victim.txt.tmp-4242-1", "not a leftover of this client");
       },
       false},
      {"an archive inside the client folder",
       [&](const fs::path& r, const fs::path& c, const fs::path& o) {
         WriteFileBytes(c / "game.mpq", "gameand what the install added");
         undo(c / "game.mpq")(r, c, o);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const fs::path client = root / "client";
    const fs::path outside = root / "outside";
    fs::create_directories(outside / "victim.txt.compacting");
    WriteFileBytes(outside / "victim.txt", "the player's own file");
    WriteFileBytes(outside / "victim.txt.compacting" / "kept.txt", "kept");
    const fs::path records = InstallRecordFolder(client.string());
    fs::create_directories(records);
    c.make(records, client, outside);
    const std::vector<std::string> outsideBefore = FileNamesIn(outside);
    std::vector<std::string> recordNames = FileNamesIn(records);
    ASSERT_EQ(recordNames.size(), 1u);

    const RecoveryResult result = RecoverInstallation(client.string());

    EXPECT_EQ(result.outcome, Outcome::Recovered) << result.error;
    EXPECT_EQ(ReadFileBytes(outside / "victim.txt"), "the player's own file");
    EXPECT_EQ(ReadFileBytes(outside / "victim.txt.compacting" / "kept.txt"), "kept");
    EXPECT_EQ(FileNamesIn(outside), outsideBefore);
    if (c.obeyed) {
      EXPECT_EQ(ReadFileBytes(client / "game.mpq"), "game");
      EXPECT_EQ(result.setAside, std::vector<std::string>{});
      EXPECT_EQ(FileNamesIn(records), std::vector<std::string>{"lock"});
    } else {
      ASSERT_EQ(result.setAside.size(), 1u);
      EXPECT_NE(result.setAside[0].find(recordNames[0]), std::string::npos) << result.setAside[0];
      EXPECT_EQ(result.setAside[0].find('\0'), std::string::npos) << "a NUL ends the message";
      std::vector<std::string> kept = {recordNames[0] + kSetAsideExtension, "lock"};
      std::sort(kept.begin(), kept.end());
      EXPECT_EQ(FileNamesIn(records), kept);
      // Kept as it was, and never read again.
      EXPECT_EQ(RecoverInstallation(client.string()).outcome, Outcome::NothingToDo);
    }
  }
}

// A link in place of the lock file, or of the record folder, is not followed: nothing is
// created where it points, and the lock is not taken.
TEST(InstallationLock, ALinkInItsPlaceIsNotFollowed) {
  namespace fs = std::filesystem;
  for (const bool folderIsLink : {false, true}) {
    SCOPED_TRACE(folderIsLink ? "the record folder" : "the lock file");
    TempDir root;
    const fs::path client = root / "client";
    const fs::path records = InstallRecordFolder(client.string());
    fs::create_directories(root / "elsewhere");
    if (folderIsLink) {
      fs::create_directories(client);
      fs::create_directory_symlink(root / "elsewhere", records);
    } else {
      fs::create_directories(records);
      fs::create_symlink(root / "elsewhere" / "created", records / "lock");
    }

    const platform::FileLock lock = LockInstallation(client.string());

    EXPECT_EQ(lock.GetState(), platform::FileLock::State::Failed);
    EXPECT_NE(lock.Error().find("symbolic link"), std::string::npos) << lock.Error();
    EXPECT_EQ(FileNamesIn(root / "elsewhere"), std::vector<std::string>{});
    EXPECT_EQ(RecoverInstallation(client.string()).outcome, Outcome::Failed);
  }
}

}  // namespace
