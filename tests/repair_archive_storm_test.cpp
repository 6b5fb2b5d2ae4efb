// ctest-labels: threaded
// The repair of a game archive that patches changed in place, as an operator and a player meet
// it: the player's client is updated through two patches by the real install worker, the
// operator publishes the new client from their own trees with veyrmoor-patch, and the launcher
// checks and repairs against a real site on loopback. The player's archive holds the published
// files in other bytes than the operator's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/mpq/mpq_archive.h"
#include "platform/net/http.h"
#include "platform/trust/sha256.h"
#include "support/install_world_storm.h"
#include "support/patch_tool_run.h"
#include "support/recording_target.h"
#include "support/temp_dir.h"
#include "support/update_site.h"
#include "update/install/installation_recovery.h"
#include "update/repair/client_list.h"
#include "update/repair/repair_thread.h"
#include "update/workers/worker_notifications.h"

using namespace update;

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const char* const kArchive = "Veyrmoor Client/Data/common.mpq";
const char* const kLoose = "Veyrmoor Client/readme.txt";

std::string Sha256Text(const std::string& bytes) {
  platform::Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return platform::HexText(hash.Final());
}

// The game archive's files at each version: the old client's, then what each patch adds or
// replaces.
const std::vector<MpqFixtureFile>& OldFiles() {
  static const std::vector<MpqFixtureFile> files = {
      {"world\\map.dat", RandomBytes(300000, 1) + std::string(300000, 'm'), true},
      {"world\\secret.dat", RandomBytes(70000, 2), true, true},
      {"sounds\\click.wav", RandomBytes(40000, 3)},
  };
  return files;
}
const std::vector<MpqFixtureFile>& FirstPatchFiles() {
  static const std::vector<MpqFixtureFile> files = {
      {"art\\logo.png", RandomBytes(250000, 4)},
      {"sounds\\click.wav", RandomBytes(45000, 5)},
  };
  return files;
}
const std::vector<MpqFixtureFile>& SecondPatchFiles() {
  static const std::vector<MpqFixtureFile> files = {
      {"art\\logo.png", RandomBytes(260000, 6)},
      {"world\\new zone.dat", RandomBytes(120000, 7)},
  };
  return files;
}

// name -> bytes of the archive at the newest version.
std::map<std::string, std::string> NewestFiles() {
  std::map<std::string, std::string> files;
  for (const auto* set : {&OldFiles(), &FirstPatchFiles(), &SecondPatchFiles()}) {
    for (const MpqFixtureFile& file : *set) files[file.name] = file.bytes;
  }
  return files;
}

std::string PatchScript(const std::vector<MpqFixtureFile>& files, const std::string& loose) {
  std::string script = "[file]\r\n" + loose + "=%client%\\Veyrmoor Client\\readme.txt\r\n" +
                       "[update]\r\nopen=%client%\\Veyrmoor Client\\Data\\common.mpq\r\n";
  for (const MpqFixtureFile& file : files) script += file.name + "=" + file.name + "\r\n";
  return script + "close=\r\n";
}

class RepairArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The player's client at the old version, updated by the launcher through two patches.
    fs::create_directories(PlayerFile(kArchive).parent_path());
    MakeMpqArchive(PlayerFile(kArchive), OldFiles());
    WriteFileBytes(PlayerFile(kLoose), "old");
    for (const auto* patch : {&FirstPatchFiles(), &SecondPatchFiles()}) {
      std::vector<MpqFixtureFile> files = *patch;
      const std::string loose = patch == &FirstPatchFiles() ? "first" : "second";
      files.push_back({"readme.txt", loose});
      world_.MakePatch(PatchScript(*patch, "readme.txt"), files);
      const std::vector<std::string> lines = world_.Run();
      ASSERT_FALSE(lines.empty());
      ASSERT_THAT(lines.back(), ::testing::StartsWith("done")) << ::testing::PrintToString(lines);
    }

    // The operator's own tree at the newest version: the archive as their tools build it, in
    // other bytes (compressed, format 2, another order) than the player's patched copy.
    ASSERT_NO_FATAL_FAILURE(MakeSignedDemo(operator_.Path()));
    std::vector<MpqFixtureFile> newest;
    for (const auto& [name, bytes] : NewestFiles()) newest.push_back({name, bytes, true});
    std::reverse(newest.begin(), newest.end());
    MpqFixtureOptions options;
    options.formatVersion = 2;
    options.attributes = true;
    fs::create_directories((OperatorTree() / kArchive).parent_path());
    MakeMpqArchive(OperatorTree() / kArchive, newest, options);
    WriteFileBytes(OperatorTree() / kLoose, "second");
    ASSERT_NE(ReadFileBytes(OperatorTree() / kArchive), ReadFileBytes(PlayerFile(kArchive)));

    const ToolRun publish =
        RunTool("publish-client " + Quote(Site()) + " " + Quote(OperatorTree()) + " 0.85.0 --key " +
                Quote(operator_ / "operator.key"));
    ASSERT_EQ(publish.status, 0) << publish.output;
    const ToolRun check = RunTool("site-check --public-key " + Quote(operator_ / "operator.pub") +
                                  " " + Quote(Site()));
    ASSERT_EQ(check.status, 0) << check.output;

    // Served as the operator copies it to the web server.
    listText_ = ReadFileBytes(Site() / "client_0_85_0.txt");
    site_.Put("client_0_85_0.txt", listText_);
    for (const auto& entry : fs::directory_iterator(Site() / "files")) {
      site_.Put("files/" + entry.path().filename().string(), ReadFileBytes(entry.path()));
    }
  }

  fs::path Site() const { return operator_ / "demo/site"; }
  fs::path OperatorTree() const { return operator_ / "tree"; }
  fs::path PlayerFile(const std::string& path) const {
    return fs::path(world_.ClientPath()) / path;
  }

  RepairJob Job() const {
    RepairJob job;
    job.clientPath = world_.ClientPath();
    job.siteFolder = site_.Url("");
    job.list.fileName = "client_0_85_0.txt";
    job.list.size = std::to_string(listText_.size());
    job.list.sha256 = Sha256Text(listText_);
    job.stallSeconds = 5;
    return job;
  }
  RepairReport RunRepair() {
    RecordingTarget target;
    std::atomic<bool> cancel{false};
    platform::HttpClient client;
    TRepairThread::Run(Job(), client, target, cancel);
    EXPECT_EQ(target.Numbers().back(), WM_REPAIR_DONE);
    return RepairReport::FromText(target.LastText()).value_or(RepairReport{});
  }
  std::vector<std::string> FilesFetched() const {
    std::vector<std::string> fetched;
    for (const std::string& request : site_.Requests()) {
      if (request.starts_with("/Veyrmoor/files/")) fetched.push_back(request);
    }
    return fetched;
  }
  static std::string Address(const std::string& bytes) {
    return "/Veyrmoor/files/" + Sha256Text(bytes);
  }
  void ExpectArchiveReadsRight() const {
    for (const auto& [name, bytes] : NewestFiles()) {
      EXPECT_EQ(ReadMpqFile(PlayerFile(kArchive), name), bytes) << name;
    }
  }

  InstallWorld world_;
  TempDir operator_;
  std::string listText_;
  UpdateSiteServer site_;
};

TEST_F(RepairArchiveTest, APatchedClientIsRightAndNothingIsFetched) {
  EXPECT_THAT(listText_,
              ::testing::HasSubstr("\r\nin " + Sha256Text(NewestFiles()["art\\logo.png"]) +
                                   " 260000 art\\logo.png\r\n"));
  const RepairReport report = RunRepair();
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(report.checked, 2u);
  EXPECT_EQ(report.wrong, 0u);
  EXPECT_THAT(FilesFetched(), IsEmpty());
}

TEST_F(RepairArchiveTest, AFlippedByteInsideAnArchiveFetchesAndAddsThatFileOnly) {
  const std::string damaged = "world\\new zone.dat";
  const fs::path archive = PlayerFile(kArchive);
  {
    std::string bytes = ReadFileBytes(archive);
    bytes[MpqFileOffset(archive, damaged) + 1000] ^= 0x01;
    WriteFileBytes(archive, bytes);
  }
  ASSERT_NE(ReadMpqFile(archive, damaged), NewestFiles()[damaged]);

  const RepairReport report = RunRepair();
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(report.wrong, 1u);
  EXPECT_EQ(report.repaired, 1u);
  EXPECT_THAT(report.failed, IsEmpty());
  EXPECT_THAT(FilesFetched(), ElementsAre(Address(NewestFiles()[damaged])));
  ExpectArchiveReadsRight();
  EXPECT_THAT(world_.InstallRecords(), IsEmpty());

  EXPECT_EQ(RunRepair().wrong, 0u);
  EXPECT_EQ(FilesFetched().size(), 1u) << "a second check fetches nothing";
}

TEST_F(RepairArchiveTest, AnArchiveWithADamagedHashTableIsFetchedWhole) {
  const fs::path archive = PlayerFile(kArchive);
  std::string bytes = ReadFileBytes(archive);
  std::uint32_t hashTablePos = 0;
  std::memcpy(&hashTablePos, bytes.data() + 0x10, 4);  // the header lies at 0 here
  for (std::size_t i = 0; i < 64; ++i) bytes[hashTablePos + i] = static_cast<char>(0xA5 + i);
  WriteFileBytes(archive, bytes);

  const RepairReport report = RunRepair();
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(report.wrong, 1u);
  EXPECT_EQ(report.repaired, 1u);
  EXPECT_THAT(FilesFetched(), ElementsAre(Address(ReadFileBytes(OperatorTree() / kArchive))));
  EXPECT_EQ(ReadFileBytes(archive), ReadFileBytes(OperatorTree() / kArchive));
  ExpectArchiveReadsRight();
}

// A kill while the fetched file is being added: the archive's file may not grow past the third
// sector of the new file, and the system ends the process at that write (SIGXFSZ), as a crash
// would. The next start puts the archive back as it was, and the next check mends it.
TEST_F(RepairArchiveTest, AKillWhileAFileIsAddedIsRecoveredAtTheNextStart) {
#if defined(__SANITIZE_THREAD__)
  // The forked child starts the check's threads, which ThreadSanitizer refuses after a fork.
  GTEST_SKIP() << "ThreadSanitizer does not follow a forked child that starts threads";
#endif
  const std::string damaged = "art\\logo.png";
  const fs::path archive = PlayerFile(kArchive);
  std::string before = ReadFileBytes(archive);
  before[MpqFileOffset(archive, damaged) + 10] ^= 0x01;
  WriteFileBytes(archive, before);
  // New files go behind the last file's data, sector by sector.
  std::uint64_t newData = 0;
  {
    platform::MpqArchive opened = platform::MpqArchive::OpenForReading(archive);
    ASSERT_TRUE(opened.IsOpen()) << opened.Error();
    newData = opened.RegionsUpdatesMayOverwrite().back().offset;
  }

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = newData + 2 * 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_DFL);
    RecordingTarget target;
    std::atomic<bool> cancel{false};
    platform::HttpClient client;
    TRepairThread::Run(Job(), client, target, cancel);
    std::fprintf(stderr, "the child's repair ended: %s\n", target.LastText().c_str());
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_THAT(world_.InstallRecords(), ::testing::Contains(::testing::EndsWith(".undo")));

  const RecoveryResult recovery = RecoverInstallation(world_.ClientPath());
  EXPECT_EQ(recovery.outcome, RecoveryResult::Outcome::Recovered) << recovery.error;
  EXPECT_EQ(ReadFileBytes(archive), before) << "the archive is as it was before the repair";

  const RepairReport report = RunRepair();
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(report.wrong, 1u);
  EXPECT_EQ(report.repaired, 1u);
  ExpectArchiveReadsRight();
  EXPECT_THAT(world_.InstallRecords(), IsEmpty());
}

}  // namespace
