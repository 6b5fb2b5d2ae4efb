// Installs cut short as players cut them short: the real install worker in a process of its
// own, killed (as a crash, a power cut or the task manager would) at moments spread over the
// whole install, over real game archives. Afterwards recovery runs, as the next start does,
// and the archive must hold either everything it held before or the whole patch, never less;
// a second install must then complete. Also two launchers installing onto one client at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "support/install_world_storm.h"
#include "update/install/installation_recovery.h"
#include "update/workers/worker_notifications.h"

using namespace update;

namespace {

using Clock = std::chrono::steady_clock;

struct GameFile {
  std::string name;
  std::string bytes;
};

// A game archive as players have them: files stored plain, compressed, encrypted, both.
std::vector<MpqFixtureFile> OldGameFiles() {
  std::vector<MpqFixtureFile> files;
  for (int i = 0; i < 30; ++i) {
    const std::size_t size = 20000 + static_cast<std::size_t>(i) * 9000;
    // Half of each file repeats, so that compression has something to do.
    std::string bytes = RandomBytes(size / 2, 100 + i) + std::string(size / 2, char('a' + i));
    files.push_back({"world\\old" + std::to_string(i) + ".dat", bytes, i % 2 == 0, i % 3 == 0});
  }
  return files;
}

// The patch: new files, and replacements of the largest old ones (enough of the archive that
// "close" compacts it).
struct Patch {
  std::string script;
  std::vector<MpqFixtureFile> files;            // as stored in the patch
  std::map<std::string, std::string> archived;  // inner name -> bytes, after the install
};

Patch MakeGamePatch() {
  Patch patch;
  patch.script =
      "[file]\r\n"
      "notes.txt=%client%\\Veyrmoor Client\\notes.txt\r\n"
      "[update]\r\n"
      "open=%client%\\Data\\common.mpq\r\n";
  for (int i = 0; i < 40; ++i) {
    const std::string name = "new\\file" + std::to_string(i) + ".bin";
    const std::string bytes = RandomBytes(60000 + static_cast<std::size_t>(i) * 3000, 500 + i);
    patch.files.push_back({name, bytes, i % 2 == 0, false});
    patch.script += name + "=" + name + "\r\n";
    patch.archived[name] = bytes;
  }
  for (int i = 20; i < 30; ++i) {
    const std::string inner = "world\\old" + std::to_string(i) + ".dat";
    const std::string name = "replaced\\old" + std::to_string(i) + ".dat";
    const std::string bytes = RandomBytes(5000, 900 + i);
    patch.files.push_back({name, bytes, true, false});
    patch.script += name + "=" + inner + "\r\n";
    patch.archived[inner] = bytes;
  }
  patch.script += "close=\r\n[reg]\r\nSOFTWARE\\Veyrmoor=Patched=0=yes\r\n";
  patch.files.push_back({"notes.txt", "what is new", false, false});
  return patch;
}

// The client's Data\common.mpq made with the old game files, and the patch put ready in the
// launcher's folder. Returns the archive.
std::filesystem::path PrepareClient(InstallWorld& world, const std::vector<MpqFixtureFile>& old,
                                    const Patch& patch, const MpqFixtureOptions& options) {
  world.MakePatch(patch.script, patch.files);
  const std::filesystem::path archive = world.InClient("\\Data\\common.mpq");
  std::filesystem::create_directories(archive.parent_path());
  MakeMpqArchive(archive, old, options);
  return archive;
}

enum class ArchiveState { Before, After, Lost };

// Which whole state the archive is in: each file as before the install, or each as after it.
ArchiveState StateOf(const std::filesystem::path& archive, const std::vector<MpqFixtureFile>& old,
                     const Patch& patch) {
  bool before = true;
  bool after = true;
  for (const MpqFixtureFile& file : old) {
    const std::optional<std::string> bytes = ReadMpqFile(archive, file.name);
    if (!bytes) return ArchiveState::Lost;
    const auto replaced = patch.archived.find(file.name);
    before = before && *bytes == file.bytes;
    after = after && *bytes == (replaced != patch.archived.end() ? replaced->second : file.bytes);
  }
  for (const auto& [name, content] : patch.archived) {
    const std::optional<std::string> bytes = ReadMpqFile(archive, name);
    if (name.rfind("new\\", 0) == 0) before = before && !bytes;
    after = after && bytes == content;
  }
  if (before) return ArchiveState::Before;
  return after ? ArchiveState::After : ArchiveState::Lost;
}

// Runs the worker in a child process. Each notification goes down `pipe` as one byte per line
// started (the line's index, capped), so the parent knows where the child was when it died.
pid_t StartInstallProcess(InstallWorld& world, int pipe) {
  const pid_t child = fork();
  if (child != 0) return child;
  std::vector<std::string> sent =
      world.Run([pipe](const platform::Notification& notification, std::atomic<bool>&) {
        if (notification.number == WM_INSTALL_PROGRESS && notification.wParam == 0) {
          const unsigned char line = static_cast<unsigned char>(
              std::min<long>(static_cast<long>(notification.lParam), 250));
          (void)!write(pipe, &line, 1);
        }
      });
  // No destructors of the parent's objects here: they would remove the parent's folders.
  _exit(!sent.empty() && sent.back() == "done" ? 0 : 1);
}

// Files and folders in the client folder whose names show something left behind.
std::vector<std::string> Leftovers(const std::filesystem::path& client) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(client)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp") != std::string::npos || name.find(".compacting") != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

struct KillSummary {
  int tried = 0;
  int lost = 0;
  std::map<std::string, int> moments;  // where the kills landed
};

void KillInstallsOfFormat(int formatVersion, KillSummary& summary) {
  InstallWorld world;
  const std::vector<MpqFixtureFile> old = OldGameFiles();
  const Patch patch = MakeGamePatch();
  const std::filesystem::path archive =
      PrepareClient(world, old, patch, {formatVersion, true, 64, formatVersion == 2});
  const std::string pristine = ReadFileBytes(archive);
  const auto reset = [&] {
    WriteFileBytes(archive, pristine);
    std::filesystem::remove(world.InClient("\\Veyrmoor Client\\notes.txt"));
  };
  const int closeLine = 4 + static_cast<int>(patch.archived.size());

  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  fcntl(pipes[0], F_SETFL, O_NONBLOCK);

  // How long a whole install takes here, to spread the kills over it.
  const Clock::time_point start = Clock::now();
  int status = 0;
  waitpid(StartInstallProcess(world, pipes[1]), &status, 0);
  const auto whole = Clock::now() - start;
  std::printf("format %d: a whole install takes %.0f ms\n", formatVersion,
              std::chrono::duration<double, std::milli>(whole).count());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(StateOf(archive, old, patch), ArchiveState::After);
  unsigned char drain[4096];
  while (read(pipes[0], drain, sizeof(drain)) > 0) {
  }

  constexpr int kKills = 13;
  for (int kill = 0; kill < kKills; ++kill) {
    reset();
    // From the first moments to the end; a run that happens to be quicker ends before some.
    const auto delay = whole * (kill + 0.5) * 0.95 / kKills;
    const pid_t child = StartInstallProcess(world, pipes[1]);
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    waitpid(child, &status, 0);
    int lastLine = -1;
    for (ssize_t n; (n = read(pipes[0], drain, sizeof(drain))) > 0;) lastLine = drain[n - 1];

    std::string moment = lastLine < 0            ? "before the first line"
                         : lastLine < 3          ? "before the archive opened"
                         : lastLine < closeLine  ? "adding files"
                         : lastLine == closeLine ? "flushing, compacting or closing"
                                                 : "after close";
    if (WIFEXITED(status)) moment = "after the install ended";
    // What a kill during the close line left: an undo record (before the flush was through), a
    // compaction under way, or nothing.
    if (lastLine == closeLine && std::filesystem::exists(archive.string() + ".compacting")) {
      moment = "compacting";
    }
    ++summary.tried;
    ++summary.moments[moment];
    SCOPED_TRACE("format " + std::to_string(formatVersion) + ", kill " + std::to_string(kill) +
                 " (" + moment + ")");

    // The next start.
    const RecoveryResult recovery = RecoverInstallation(world.ClientPath());
    EXPECT_NE(recovery.outcome, RecoveryResult::Outcome::Failed) << recovery.error;
    ArchiveState state = StateOf(archive, old, patch);
    // Put back means put back whole: the listfile and attributes too, byte for byte.
    if (state == ArchiveState::Before && ReadFileBytes(archive) != pristine) {
      state = ArchiveState::Lost;
    }
    EXPECT_NE(state, ArchiveState::Lost);
    EXPECT_EQ(Leftovers(world.ClientPath()), std::vector<std::string>{});
    EXPECT_EQ(world.InstallRecords(), std::vector<std::string>{});
    const std::filesystem::path notes = world.InClient("\\Veyrmoor Client\\notes.txt");
    if (std::filesystem::exists(notes)) {
      EXPECT_EQ(ReadFileBytes(notes), "what is new");
    }

    // The next press runs the patch again, onto what recovery left.
    const std::vector<std::string> sent = world.Run();
    EXPECT_EQ(sent.back(), "done");
    const ArchiveState again = StateOf(archive, old, patch);
    EXPECT_EQ(again, ArchiveState::After);
    if (state == ArchiveState::Lost || again != ArchiveState::After) ++summary.lost;
  }
  close(pipes[0]);
  close(pipes[1]);
}

TEST(InstallInterruption, AKilledInstallNeverCostsTheArchiveItsFiles) {
  KillSummary summary;
  for (int formatVersion : {1, 2}) KillInstallsOfFormat(formatVersion, summary);
  std::string moments;
  for (const auto& [moment, count] : summary.moments) {
    moments += "\n  " + std::to_string(count) + " " + moment;
  }
  std::printf("kills tried: %d, archives lost: %d; kills landed:%s\n", summary.tried, summary.lost,
              moments.c_str());
  EXPECT_EQ(summary.lost, 0);
}

// Two launchers on one client press Update at once: one installs, the other is told that the
// client is being updated and touches nothing.
TEST(InstallInterruption, TwoInstallsOntoOneClientTakeTurns) {
  InstallWorld world;
  const std::vector<MpqFixtureFile> old = OldGameFiles();
  const Patch patch = MakeGamePatch();
  const std::filesystem::path archive = PrepareClient(world, old, patch, {1, true, 64});

  int started[2];
  int proceed[2];
  ASSERT_EQ(pipe(started), 0);
  ASSERT_EQ(pipe(proceed), 0);
  const pid_t first = fork();
  if (first == 0) {
    // The first launcher stops inside its install, holding the installation, until told.
    std::vector<std::string> sent =
        world.Run([&](const platform::Notification& notification, std::atomic<bool>&) {
          if (notification.number == WM_INSTALL_PROGRESS && notification.wParam == 0 &&
              notification.lParam == 5) {
            char byte = 1;
            (void)!write(started[1], &byte, 1);
            (void)!read(proceed[0], &byte, 1);
          }
        });
    _exit(!sent.empty() && sent.back() == "done" ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(read(started[0], &byte, 1), 1);

  const std::vector<std::string> second = world.Run();
  (void)!write(proceed[1], &byte, 1);
  int status = 0;
  waitpid(first, &status, 0);

  ASSERT_EQ(second.size(), 2u) << ::testing::PrintToString(second);
  EXPECT_EQ(second[0], "position 0");
  EXPECT_EQ(second[1].rfind("error 5: ", 0), 0u);
  EXPECT_NE(second[1].find("Another launcher is installing onto this client"), std::string::npos);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(StateOf(archive, old, patch), ArchiveState::After);
  EXPECT_EQ(world.InstallRecords(), std::vector<std::string>{});
  // And now that the first is done, a press installs again.
  EXPECT_EQ(world.Run().back(), "done");
  for (int fd : {started[0], started[1], proceed[0], proceed[1]}) close(fd);
}

}  // namespace
