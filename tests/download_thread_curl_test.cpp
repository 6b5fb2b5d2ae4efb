// ctest-labels: threaded
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/net/http.h"
#include "platform/window/notifications.h"
#include "support/loopback_server.h"
#include "support/recording_target.h"
#include "support/temp_dir.h"
#include "update/download/download_thread.h"
#include "update/workers/worker_notifications.h"

using namespace update;

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

const char* const kPatchFile = "patches\\patch_0_84_0.mpq";

// Each test runs in a fresh launcher folder of its own, as the current directory, because
// PatchFile is relative to it.
class DownloadThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(Patches()); }
  void TearDown() override { server_.Stop(); }

  fs::path Patches() const { return launcherFolder_ / "patches"; }
  fs::path PatchPath() const { return Patches() / "patch_0_84_0.mpq"; }

  void Download(platform::HttpClient& client) {
    TDownloadThread::Run({server_.Url("/Veyrmoor/patch_0_84_0.mpq"), kPatchFile, std::nullopt},
                         client, target_);
  }
  void Download() {
    platform::HttpClient client;
    Download(client);
  }

  std::string body_;  // before the server, so that it outlives the server's threads
  LoopbackServer server_;
  RecordingTarget target_;
  TempDir launcherFolder_;
  CurrentFolder inLauncherFolder_{launcherFolder_.Path()};
};

struct SuccessCase {
  const char* name;
  std::size_t bodySize;
  std::optional<std::size_t> existingSize;  // a PatchFile already there before the download
};

class DownloadSuccessTest : public DownloadThreadTest,
                            public ::testing::WithParamInterface<SuccessCase> {};

TEST_P(DownloadSuccessTest, WritesTheBodyAsPatchFileAndSendsDoneAlone) {
  body_ = RandomBytes(GetParam().bodySize);
  server_.Server().Get("/Veyrmoor/patch_0_84_0.mpq",
                       [&](const httplib::Request&, httplib::Response& response) {
                         response.set_content(body_, "application/octet-stream");
                       });
  server_.Start();
  if (GetParam().existingSize) {
    WriteFileBytes(PatchPath(), std::string(*GetParam().existingSize, 'x'));
  }

  Download();

  EXPECT_THAT(target_.Numbers(), ElementsAre(WM_DOWNLOAD_DONE));
  ASSERT_TRUE(fs::is_regular_file(PatchPath()));
  EXPECT_TRUE(ReadFileBytes(PatchPath()) == body_) << "PatchFile differs from the body sent";
  EXPECT_THAT(FileNamesIn(Patches()), ElementsAre("patch_0_84_0.mpq"));
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, DownloadSuccessTest,
    ::testing::Values(SuccessCase{"EmptyBodyGivesAnEmptyFile", 0, std::nullopt},
                      SuccessCase{"AMegabyteByteForByte", 1024 * 1024 + 17, std::nullopt},
                      // Longer than the new body, so a file that was not cut shows.
                      SuccessCase{"ExistingFileIsReplaced", 1000, 5000}),
    [](const auto& info) { return std::string(info.param.name); });

struct StatusCase {
  const char* name;
  int status;
  const char* statusLine;
};

class DownloadStatusTest : public DownloadThreadTest,
                           public ::testing::WithParamInterface<StatusCase> {};

TEST_P(DownloadStatusTest, FailsWithTheStatusLineAndLeavesNoFile) {
  std::atomic<int> targetRequests = 0;
  server_.Server().Get("/Veyrmoor/patch_0_84_0.mpq",
                       [&](const httplib::Request&, httplib::Response& response) {
                         response.status = GetParam().status;
                         response.set_header("Location", "/Veyrmoor/moved.mpq");
                         response.set_content("<html>not here</html>", "text/html");
                       });
  server_.Server().Get("/Veyrmoor/moved.mpq", [&](const httplib::Request&, httplib::Response& r) {
    ++targetRequests;
    r.set_content("archive", "application/octet-stream");
  });
  server_.Start();

  Download();

  EXPECT_THAT(target_.Numbers(), ElementsAre(WM_DOWNLOAD_DONE, WM_DOWNLOAD_ERROR));
  EXPECT_EQ(target_.LastText(), std::string("Class: ") + platform::HttpErrorTypes::kStatus +
                                    "\r\nMessage: " + GetParam().statusLine);
  EXPECT_EQ(targetRequests, 0) << "a redirection was followed";
  EXPECT_THAT(FileNamesIn(Patches()), ElementsAre());
}

INSTANTIATE_TEST_SUITE_P(Statuses, DownloadStatusTest,
                         ::testing::Values(StatusCase{"NotFound", 404, "HTTP/1.1 404 Not Found"},
                                           StatusCase{"Redirection", 302, "HTTP/1.1 302 Found"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadThreadTest, MissingPatchesFolderIsReportedWithItsFullPath) {
  server_.Server().Get("/Veyrmoor/patch_0_84_0.mpq",
                       [](const httplib::Request&, httplib::Response& response) {
                         response.set_content("archive", "application/octet-stream");
                       });
  server_.Start();
  fs::remove(Patches());

  Download();

  EXPECT_THAT(target_.Numbers(), ElementsAre(WM_DOWNLOAD_DONE, WM_DOWNLOAD_ERROR));
  EXPECT_THAT(target_.LastText(), StartsWith("Class: FileError\r\nMessage: "));
  EXPECT_THAT(target_.LastText(), HasSubstr(Patches().string()));
#ifndef _WIN32  // Windows says it in the system's language ("Путь не найден")
  EXPECT_THAT(target_.LastText(), HasSubstr(std::generic_category().message(ENOENT)));
#endif
  EXPECT_FALSE(fs::exists(Patches()));
}

#ifndef _WIN32  // a file size limit of the process (setrlimit) stands for the full disk
// A disk that fills up mid-transfer, made with a file size limit in a child process: the
// limit holds for that process alone, and with SIGXFSZ ignored a write past it fails with
// EFBIG as it would on a full disk. The child reports through its exit code what it saw.
TEST_F(DownloadThreadTest, DiskFullingUpMidTransferLeavesNoFileBehind) {
  body_ = RandomBytes(1024 * 1024);
  server_.Server().Get("/Veyrmoor/patch_0_84_0.mpq",
                       [&](const httplib::Request&, httplib::Response& response) {
                         // A validator would let a broken-off transfer keep its part; a full disk
                         // must not.
                         response.set_header("ETag", "\"v1\"");
                         response.set_content(body_, "application/octet-stream");
                       });
  server_.Start();

  enum Outcome { Reported = 0, WrongNotifications = 10, NotAFileError, FilesLeft, SetupFailed };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{256 * 1024, 256 * 1024};
    if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      ::_exit(SetupFailed);
    }
    Download();
    if (target_.Numbers() != std::vector<unsigned>{WM_DOWNLOAD_DONE, WM_DOWNLOAD_ERROR}) {
      ::_exit(WrongNotifications);
    }
    if (target_.LastText().rfind("Class: FileError\r\nMessage: ", 0) != 0) ::_exit(NotAFileError);
    if (!FileNamesIn(Patches()).empty()) ::_exit(FilesLeft);
    ::_exit(Reported);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the download died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), Reported)
      << "10: notifications, 11: not a file error, 12: files left, 13: setup";
  EXPECT_THAT(FileNamesIn(Patches()), ElementsAre());
}

// The server sends part of the body and then nothing, without closing: the abort (the
// launcher closing) ends the wait at once, and keeps what arrived for the next start.
#endif

TEST_F(DownloadThreadTest, AbortEndsAStalledTransferAndKeepsThePartForLater) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  const std::string firstPart = RandomBytes(64 * 1024);
  server_.Server().Get("/Veyrmoor/patch_0_84_0.mpq", [&](const httplib::Request&,
                                                         httplib::Response& response) {
    response.set_header("ETag", "\"v1\"");
    response.set_content_provider(1024 * 1024, "application/octet-stream",
                                  [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset == 0)
                                      return sink.write(firstPart.data(), firstPart.size());
                                    std::unique_lock lock(mutex);
                                    released.wait(lock, [&] { return release; });
                                    return false;
                                  });
  });
  server_.Start();
  auto releaseServer = [&] {
    std::lock_guard lock(mutex);
    release = true;
    released.notify_all();
  };

  struct FirstBytes : platform::HttpWorkEvents {
    std::promise<void> arrived;
    bool signalled = false;
    void WorkBegin(std::int64_t) override {}
    void Work(std::int64_t count) override {
      if (count > 0 && !signalled) {
        signalled = true;
        arrived.set_value();
      }
    }
    void WorkEnd() override {}
  } events;
  auto arrived = events.arrived.get_future();
  platform::HttpClient client;
  client.SetWorkEvents(&events);

  std::thread worker([&] { Download(client); });
  const bool bodyStarted = arrived.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  client.Abort();
  auto finished = std::async(std::launch::async, [&] { worker.join(); });
  const bool ended = finished.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  releaseServer();  // lets the server stop, and the worker end if the abort did not
  finished.wait();
  server_.Stop();  // before the provider's locals go

  EXPECT_TRUE(bodyStarted);
  EXPECT_TRUE(ended) << "the abort did not end the stalled transfer";
  EXPECT_THAT(target_.Numbers(), ElementsAre(WM_DOWNLOAD_DONE, WM_DOWNLOAD_ERROR));
  EXPECT_THAT(target_.LastText(), HasSubstr(platform::HttpErrorTypes::kAborted));
  EXPECT_THAT(FileNamesIn(Patches()),
              UnorderedElementsAre("patch_0_84_0.mpq.part", "patch_0_84_0.mpq.resume"));
  EXPECT_TRUE(ReadFileBytes(Patches() / "patch_0_84_0.mpq.part") == firstPart);
}

}  // namespace
