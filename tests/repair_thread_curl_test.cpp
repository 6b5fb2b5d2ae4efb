// ctest-labels: threaded
// The check and repair of a whole client against the operator's list, with a real update site
// on loopback (and a mirror), real files, and a real killed process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifdef _WIN32
// winsock2.h before windows.h: the test's site server (cpp-httplib) needs it.
#include <winsock2.h>
// (kept apart, so the order stays)
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/http.h"
#include "platform/trust/sha256.h"
#include "support/recording_target.h"
#include "support/temp_dir.h"
#include "support/update_site.h"
#include "update/install/installation_recovery.h"
#include "update/repair/client_list.h"
#include "update/repair/repair_thread.h"
#include "update/workers/worker_notifications.h"

using namespace update;

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

const char* const kListName = "client_0_85_0.txt";
const char* const kLarge = "Data\\common.mpq";
constexpr std::size_t kLargeSize = 6 * 1024 * 1024 + 12345;  // several blocks and a bit
const char* const kChildVariable = "VEYRMOOR_REPAIR_TEST_CHILD";

platform::Sha256Digest HashOf(const std::string& bytes) {
  platform::Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return hash.Final();
}

fs::path Native(const fs::path& client, const std::string& path) {
  std::string native = path;
  std::replace(native.begin(), native.end(), '\\', '/');
  return client / native;
}

// Every file under the folder whose name marks a download or write that has not completed.
std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    for (const char* mark : {".tmp", ".part", ".building", ".resume"}) {
      if (name.find(mark) != std::string::npos) found.push_back(name);
    }
  }
  return found;
}

// A published client: the files, its list, and the site that serves both.
class RepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 300; ++i) {
      const std::string folder = i % 3 == 0 ? "Interface\\AddOns\\" : i % 3 == 1 ? "" : "Data\\";
      files_[folder + "file " + std::to_string(i) + ".txt"] =
          RandomBytes(static_cast<std::size_t>(i * 37 % 5000), static_cast<unsigned>(i + 100));
    }
    files_[kLarge] = RandomBytes(kLargeSize, 3);
    std::vector<ClientFile> list;
    for (const auto& [path, bytes] : files_) {
      list.push_back({path, bytes.size(), HashOf(bytes)});
      site_.Put(ClientFileAddress(HashOf(bytes)), bytes);
    }
    listText_ = FormatClientList(list);
    site_.Put(kListName, listText_);
    for (const auto& [path, bytes] : files_) {
      fs::create_directories(Native(client_.Path(), path).parent_path());
      WriteFileBytes(Native(client_.Path(), path), bytes);
    }
  }

  RepairJob Job() const {
    RepairJob job;
    job.clientPath = client_.Path().string();
    job.siteFolder = site_.Url("");
    job.list.fileName = kListName;
    job.list.size = std::to_string(listText_.size());
    job.list.sha256 = platform::HexText(HashOf(listText_));
    job.stallSeconds = 2;
    return job;
  }

  RepairReport RunRepair(const RepairJob& job, RecordingTarget& target,
                         const std::atomic<bool>& cancel) {
    platform::HttpClient client;
    TRepairThread::Run(job, client, target, cancel);
    EXPECT_EQ(target.Numbers().back(), WM_REPAIR_DONE);
    std::optional<RepairReport> report = RepairReport::FromText(target.LastText());
    EXPECT_TRUE(report.has_value());
    return report.value_or(RepairReport{});
  }
  RepairReport RunRepair(const RepairJob& job) {
    RecordingTarget target;
    std::atomic<bool> cancel{false};
    return RunRepair(job, target, cancel);
  }

  // Where the repair keeps the part of a listed file while it fetches it.
  fs::path PartOf(const std::string& path) const {
    return InstallRecordFolder(client_.Path().string()) / "repair" /
           (platform::HexText(HashOf(files_.at(path))) + ".part");
  }
  std::string Address(const std::string& path) const {
    return "/Veyrmoor/" + ClientFileAddress(HashOf(files_.at(path)));
  }
  // The paths the site was asked for below files/.
  std::vector<std::string> FilesFetched() const {
    std::vector<std::string> fetched;
    for (const std::string& request : site_.Requests()) {
      if (request.starts_with("/Veyrmoor/files/")) fetched.push_back(request);
    }
    return fetched;
  }
  void ExpectClientAsPublished() const {
    for (const auto& [path, bytes] : files_) {
      EXPECT_EQ(ReadFileBytes(Native(client_.Path(), path)), bytes) << path;
    }
  }

  std::map<std::string, std::string> files_;
  std::string listText_;
  UpdateSiteServer site_;
  TempDir client_;
};

TEST_F(RepairTest, FetchesExactlyTheDamagedFilesAndLeavesThePlayersOwn) {
  const std::string deleted = "file 4.txt", changed = "Data\\file 5.txt", cut = kLarge;
  fs::remove(Native(client_.Path(), deleted));
  std::string damaged = files_[changed];
  damaged[damaged.size() / 2] ^= 0x01;
  WriteFileBytes(Native(client_.Path(), changed), damaged);
  fs::resize_file(Native(client_.Path(), cut), kLargeSize / 2);
  WriteFileBytes(Native(client_.Path(), "Data\\my own.txt"), "mine");

  RecordingTarget target;
  std::atomic<bool> cancel{false};
  const RepairReport report = RunRepair(Job(), target, cancel);
  EXPECT_EQ(report.error, "");
  EXPECT_FALSE(report.cancelled);
  EXPECT_EQ(report.checked, files_.size());
  EXPECT_EQ(report.wrong, 3u);
  EXPECT_EQ(report.repaired, 3u);
  EXPECT_THAT(report.failed, IsEmpty());
  EXPECT_THAT(FilesFetched(),
              UnorderedElementsAreArray({Address(deleted), Address(changed), Address(cut)}));
  EXPECT_EQ(site_.RequestCount(kListName), 1);
  ExpectClientAsPublished();
  EXPECT_EQ(ReadFileBytes(Native(client_.Path(), "Data\\my own.txt")), "mine");
  EXPECT_THAT(Temporaries(client_.Path()), IsEmpty());

  const RepairReport second = RunRepair(Job());
  EXPECT_EQ(second.wrong, 0u);
  EXPECT_EQ(second.checked, files_.size());
  EXPECT_EQ(FilesFetched().size(), 3u) << "a second check of a whole client fetches nothing";
}

TEST_F(RepairTest, ShowsTheCheckAndTheFetchAsTheyGo) {
  fs::remove(Native(client_.Path(), kLarge));
  std::vector<RepairProgress> checking, fetching;
  RecordingTarget target([&](const platform::Notification& notification) {
    if (notification.number != WM_REPAIR_PROGRESS) return;
    const std::optional<RepairProgress> progress = RepairProgress::FromText(notification.text);
    ASSERT_TRUE(progress.has_value()) << notification.text;
    (progress->phase == RepairProgress::Phase::kChecking ? checking : fetching)
        .push_back(*progress);
  });
  std::atomic<bool> cancel{false};
  RunRepair(Job(), target, cancel);
  ASSERT_FALSE(checking.empty());
  ASSERT_FALSE(fetching.empty());
  EXPECT_EQ(checking.back().filesDone, files_.size());
  EXPECT_EQ(checking.back().bytesDone, checking.back().bytesTotal);
  EXPECT_EQ(fetching.back().filesTotal, 1u);
  EXPECT_EQ(fetching.back().bytesTotal, kLargeSize);
  EXPECT_EQ(fetching.back().bytesDone, kLargeSize);
  for (std::size_t i = 1; i < checking.size(); ++i) {
    EXPECT_GE(checking[i].bytesDone, checking[i - 1].bytesDone);
  }
}

struct RefusedListCase {
  const char* name;
  bool listDamaged;     // the site serves other bytes than info.txt's hash says
  bool noDigest;        // info.txt has no lines for the list
  bool listUnreadable;  // the list matches, but a line aims outside the client
  const char* errorPart;
};

class RefusedListTest : public RepairTest, public ::testing::WithParamInterface<RefusedListCase> {};

TEST_P(RefusedListTest, TouchesNothing) {
  const RefusedListCase& c = GetParam();
  fs::remove(Native(client_.Path(), "file 4.txt"));
  RepairJob job = Job();
  if (c.listDamaged) site_.Put(kListName, listText_ + listText_.substr(0, 80));
  if (c.noDigest) job.list.size = job.list.sha256 = "";
  if (c.listUnreadable) {
    const std::string evil = std::string(64, 'a') + " 4 ..\\..\\evil.txt\r\n";
    site_.Put(kListName, listText_ + evil);
    job.list.size = std::to_string(listText_.size() + evil.size());
    job.list.sha256 = platform::HexText(HashOf(listText_ + evil));
  }
  const RepairReport report = RunRepair(job);
  EXPECT_THAT(report.error, HasSubstr(c.errorPart));
  EXPECT_EQ(report.checked, 0u);
  EXPECT_EQ(report.repaired, 0u);
  EXPECT_THAT(FilesFetched(), IsEmpty());
  EXPECT_FALSE(fs::exists(Native(client_.Path(), "file 4.txt")));
  EXPECT_FALSE(fs::exists(client_.Path().parent_path() / "evil.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RefusedListTest,
    ::testing::Values(RefusedListCase{"Damaged", true, false, false, "Class: SignatureError"},
                      RefusedListCase{"WithoutSizeAndHash", false, true, false,
                                      "info.txt gives no size and SHA-256 hash"},
                      RefusedListCase{"AimingOutside", false, false, true,
                                      "Class: ClientListError"}),
    [](const auto& info) { return std::string(info.param.name); });

// A host serving other bytes under a file's address is left; the file comes from the mirror
// when it has the right ones, and stays as it was when no host has.
TEST_F(RepairTest, PutsNoWrongBytesInPlace) {
  const std::string fromMirror = "Data\\file 5.txt", nowhere = "file 7.txt";
  for (const std::string& path : {fromMirror, nowhere}) {
    WriteFileBytes(Native(client_.Path(), path), std::string(files_[path].size(), 'd'));
    site_.Put(ClientFileAddress(HashOf(files_[path])), std::string(files_[path].size(), 'w'));
  }
  UpdateSiteServer mirror;
  mirror.Put(ClientFileAddress(HashOf(files_[fromMirror])), files_[fromMirror]);
  mirror.Put(ClientFileAddress(HashOf(files_[nowhere])), std::string(files_[nowhere].size(), 'm'));
  RepairJob job = Job();
  job.mirrorFolders = {mirror.Url("")};

  const RepairReport report = RunRepair(job);
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(report.wrong, 2u);
  EXPECT_EQ(report.repaired, 1u);
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].first, nowhere);
  EXPECT_THAT(report.failed[0].second, HasSubstr("SHA-256"));
  EXPECT_EQ(ReadFileBytes(Native(client_.Path(), fromMirror)), files_[fromMirror]);
  EXPECT_EQ(ReadFileBytes(Native(client_.Path(), nowhere)),
            std::string(files_[nowhere].size(), 'd'));
  EXPECT_THAT(Temporaries(client_.Path()), IsEmpty());
}

// A local user who may write inside the client folder plants links and files where the repair
// keeps its temporaries: beside the files it fetches, and in its own work folder. The repair
// touches none of the player's files and writes nothing through a link.
TEST_F(RepairTest, NeitherFollowsNorTouchesWhatStandsWhereItsTemporariesGo) {
  TempDir outside;
  WriteFileBytes(outside / "target", "outside");
  WriteFileBytes(outside / "record", "outside record");
  const std::string linkedInWork = "Data\\file 5.txt", linkedBeside = "file 7.txt";
  const std::string mine = "Data\\my own.txt";
  WriteFileBytes(Native(client_.Path(), mine), "mine");
  for (const std::string& path : {linkedInWork, linkedBeside}) {
    WriteFileBytes(Native(client_.Path(), path), std::string(files_[path].size(), 'd'));
  }
  // Beside one file the player's own files of the temporaries' names; in the work folder links.
  const fs::path besideOne = Native(client_.Path(), linkedInWork);
  WriteFileBytes(besideOne.string() + ".part", "my part");
  WriteFileBytes(besideOne.string() + ".resume", "my resume");
  fs::create_directories(PartOf(linkedInWork).parent_path());
  fs::create_symlink(outside / "target", PartOf(linkedInWork));
  fs::create_symlink(outside / "record",
                     fs::path(PartOf(linkedInWork)).replace_extension(".resume"));
  // Beside the other links; in the work folder a second name of the player's file, with a
  // record that asks for it to be continued.
  const fs::path besideOther = Native(client_.Path(), linkedBeside);
  fs::create_symlink(outside / "target", besideOther.string() + ".part");
  fs::create_symlink(outside / "record", besideOther.string() + ".resume");
  fs::create_hard_link(Native(client_.Path(), mine), PartOf(linkedBeside));
  WriteFileBytes(fs::path(PartOf(linkedBeside)).replace_extension(".resume"),
                 "url=" + site_.Url(ClientFileAddress(HashOf(files_[linkedBeside]))) +
                     "\nvalidator=\"x\"\ntotal=" + std::to_string(files_[linkedBeside].size()) +
                     "\n");

  const RepairReport report = RunRepair(Job());
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(report.repaired, 2u);
  EXPECT_THAT(report.failed, IsEmpty());
  ExpectClientAsPublished();
  for (const std::string& path : {linkedInWork, linkedBeside}) {
    EXPECT_FALSE(fs::is_symlink(Native(client_.Path(), path))) << path;
  }
  EXPECT_EQ(ReadFileBytes(besideOne.string() + ".part"), "my part");
  EXPECT_EQ(ReadFileBytes(besideOne.string() + ".resume"), "my resume");
  EXPECT_TRUE(fs::is_symlink(besideOther.string() + ".part"));
  EXPECT_TRUE(fs::is_symlink(besideOther.string() + ".resume"));
  EXPECT_EQ(ReadFileBytes(Native(client_.Path(), mine)), "mine");
  EXPECT_EQ(ReadFileBytes(outside / "target"), "outside");
  EXPECT_EQ(ReadFileBytes(outside / "record"), "outside record");
  EXPECT_THAT(Temporaries(InstallRecordFolder(client_.Path().string())), IsEmpty());
}

TEST_F(RepairTest, LeavesAClientAnotherLauncherIsUpdating) {
  fs::remove(Native(client_.Path(), "file 4.txt"));
  const platform::FileLock other = LockInstallation(client_.Path().string());
  ASSERT_TRUE(other.Held());
  const RepairReport report = RunRepair(Job());
  EXPECT_THAT(report.error, HasSubstr(kInstallationBusyText));
  EXPECT_FALSE(fs::exists(Native(client_.Path(), "file 4.txt")));
  EXPECT_THAT(FilesFetched(), IsEmpty());
}

// Serves the large file with a validator and honours a Range, slowly when asked to, and keeps
// the Range each request asked for.
class LargeFileRoute {
 public:
  // The server's threads may still be sending when the route goes (a cancelled fetch): what
  // they use is shared with them, and the bytes belong to the test's fixture.
  LargeFileRoute(UpdateSiteServer& site, const std::string& address, const std::string& bytes)
      : state_(std::make_shared<State>()) {
    site.Route(address, [state = state_, &bytes](const httplib::Request& request,
                                                 httplib::Response& response) {
      {
        std::lock_guard lock(state->mutex);
        state->ranges.push_back(request.get_header_value("Range"));
      }
      response.set_header("ETag", "\"large\"");
      response.set_content_provider(
          bytes.size(), "application/octet-stream",
          [state, &bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const bool slow = state->slow;
            const std::size_t step = slow ? 16 * 1024 : length;
            const std::size_t count = std::min(step, length);
            if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return sink.write(bytes.data() + offset, count);
          });
    });
  }
  void SetSlow(bool slow) { state_->slow = slow; }
  std::vector<std::string> Ranges() const {
    std::lock_guard lock(state_->mutex);
    return state_->ranges;
  }

 private:
  struct State {
    std::atomic<bool> slow{false};
    std::mutex mutex;
    std::vector<std::string> ranges;
  };
  std::shared_ptr<State> state_;
};

std::optional<std::uintmax_t> SizeOf(const fs::path& file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  if (error) return std::nullopt;
  return size;
}

// The job goes to the child in hexadecimal: its folder names are UTF-8, which Windows would
// otherwise pass through the environment in the ANSI code page.
std::string ToHex(const std::string& text) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : text) {
    hex += digits[byte >> 4];
    hex += digits[byte & 0xF];
  }
  return hex;
}

std::string FromHex(const std::string& hex) {
  std::string text;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
    text += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
  }
  return text;
}

// This test program started once more, as RepairChild.RunsTheRepairGiven with the job given,
// until Kill() ends it as a power switch would: no chance to clean up.
class ChildRepair {
 public:
  explicit ChildRepair(const std::string& job) {
    const std::string filter = "--gtest_filter=RepairChild.RunsTheRepairGiven";
#ifdef _WIN32
    SetEnvironmentVariableA(kChildVariable, ToHex(job).c_str());
    wchar_t self[MAX_PATH * 4];
    GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    std::wstring commandLine =
        L"\"" + std::wstring(self) + L"\" " + std::wstring(filter.begin(), filter.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    started_ = CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &process) != 0;
    SetEnvironmentVariableA(kChildVariable, nullptr);
    if (started_) {
      CloseHandle(process.hThread);
      process_ = process.hProcess;
    }
#else
    setenv(kChildVariable, ToHex(job).c_str(), 1);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    char* arguments[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()),
                         nullptr};
    started_ = posix_spawn(&child_, self.c_str(), nullptr, nullptr, arguments, environ) == 0;
    unsetenv(kChildVariable);
#endif
    EXPECT_TRUE(started_) << "the child repair could not be started";
  }
  ~ChildRepair() {
    if (started_) Kill();
  }
  ChildRepair(const ChildRepair&) = delete;
  ChildRepair& operator=(const ChildRepair&) = delete;

  // Ends the child at once; true when it was still running, so the kill cut it off.
  bool Kill() {
    if (!started_) return false;
    started_ = false;
#ifdef _WIN32
    const bool running = WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
    TerminateProcess(process_, 137);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
    return running;
#else
    kill(child_, SIGKILL);
    int status = 0;
    waitpid(child_, &status, 0);
    return WIFSIGNALED(status);
#endif
  }

 private:
  bool started_ = false;
#ifdef _WIN32
  HANDLE process_ = nullptr;
#else
  pid_t child_ = 0;
#endif
};

// A kill in the middle of the large file: the file is never half-written, and the next run
// continues the part and ends the job.
TEST_F(RepairTest, AKilledRepairIsEndedByTheNextRun) {
  const fs::path large = Native(client_.Path(), kLarge);
  WriteFileBytes(large, std::string(kLargeSize, 'o'));
  LargeFileRoute route(site_, ClientFileAddress(HashOf(files_[kLarge])), files_[kLarge]);
  route.SetSlow(true);

  const RepairJob job = Job();
  const std::string childJob =
      job.clientPath + "\n" + job.siteFolder + "\n" + job.list.size + "\n" + job.list.sha256;
  ChildRepair child(childJob);

  const fs::path part = PartOf(kLarge);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (SizeOf(part).value_or(0) < 256 * 1024 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(SizeOf(part).value_or(0), 256u * 1024) << "the child never began the large file";
  EXPECT_TRUE(child.Kill());
  EXPECT_EQ(ReadFileBytes(large), std::string(kLargeSize, 'o')) << "the old file stays whole";

  route.SetSlow(false);
  const RepairReport report = RunRepair(job);
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(report.wrong, 1u);
  EXPECT_EQ(report.repaired, 1u);
  ExpectClientAsPublished();
  EXPECT_THAT(Temporaries(client_.Path()), IsEmpty());
  ASSERT_EQ(route.Ranges().size(), 2u);
  EXPECT_THAT(route.Ranges()[1], HasSubstr("bytes=")) << "the second run continues the part";
}

// The other process of the test above: runs one repair as the test's job says, until killed.
TEST(RepairChild, RunsTheRepairGiven) {
  const char* given = std::getenv(kChildVariable);
  if (given == nullptr) GTEST_SKIP() << "only as the child of AKilledRepairIsEndedByTheNextRun";
  std::vector<std::string> lines;
  const std::string text = FromHex(given);
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 4u);
  RepairJob job;
  job.clientPath = lines[0];
  job.siteFolder = lines[1];
  job.list = {kListName, lines[2], lines[3]};
  RecordingTarget target;
  std::atomic<bool> cancel{false};
  platform::HttpClient client;
  TRepairThread::Run(job, client, target, cancel);
}

// A cancel while checking ends the check; a cancel while fetching ends the transfer (the
// launcher's cancel also aborts the client) and keeps the part for the next run.
TEST_F(RepairTest, ACancelEndsTheRunAndKeepsThePart) {
  const fs::path large = Native(client_.Path(), kLarge);
  WriteFileBytes(large, std::string(kLargeSize, 'o'));
  LargeFileRoute route(site_, ClientFileAddress(HashOf(files_[kLarge])), files_[kLarge]);
  route.SetSlow(true);
  for (const RepairProgress::Phase phase :
       {RepairProgress::Phase::kChecking, RepairProgress::Phase::kFetching}) {
    SCOPED_TRACE(static_cast<int>(phase));
    std::atomic<bool> cancel{false};
    platform::HttpClient client;
    const fs::path part = PartOf(kLarge);
    RecordingTarget target([&](const platform::Notification& notification) {
      if (notification.number != WM_REPAIR_PROGRESS) return;
      const std::optional<RepairProgress> progress = RepairProgress::FromText(notification.text);
      if (!progress || progress->phase != phase) return;
      if (phase == RepairProgress::Phase::kFetching && SizeOf(part).value_or(0) < 64 * 1024) {
        return;
      }
      cancel = true;
      client.Abort();
    });
    TRepairThread::Run(Job(), client, target, cancel);
    const std::optional<RepairReport> report = RepairReport::FromText(target.LastText());
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->cancelled);
    EXPECT_EQ(report->error, "");
    EXPECT_EQ(report->repaired, 0u);
    EXPECT_EQ(ReadFileBytes(large), std::string(kLargeSize, 'o'));
    EXPECT_EQ(SizeOf(part).has_value(), phase == RepairProgress::Phase::kFetching);
  }
}

}  // namespace
