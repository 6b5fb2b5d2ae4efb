// ctest-labels: threaded
// A download that breaks off keeps its partial file, and the next one asks only for the rest;
// tried against a hand-written server, so that each test decides how the server answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/http.h"
#include "platform/window/notifications.h"
#include "support/recording_target.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "update/download/download_thread.h"
#include "update/download/file_sink.h"
#include "update/workers/worker_notifications.h"

using namespace update;

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kEntityTag = "\"v1\"";

// The work events of one download: the total it began with, and its counts.
struct WorkLog : platform::HttpWorkEvents {
  void WorkBegin(std::int64_t value) override {
    total = value;
    counts.clear();
  }
  void Work(std::int64_t count) override { counts.push_back(count); }
  void WorkEnd() override {}
  std::int64_t total = -1;
  std::vector<std::int64_t> counts;
};

// The value of a request header, or nothing.
std::optional<std::string> HeaderValue(const std::string& head, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  const std::size_t start = head.find(key);
  if (start == std::string::npos) return std::nullopt;
  const std::size_t valueStart = start + key.size();
  return head.substr(valueStart, head.find("\r\n", valueStart) - valueStart);
}

std::string WholeFile(const std::string& body, const std::string& entityTag) {
  return ScriptedHttpServer::Response(
      "HTTP/1.1 200 OK",
      {"Content-Length: " + std::to_string(body.size()), "ETag: " + entityTag, "Connection: close"},
      body);
}

std::string Rest(const std::string& body, std::size_t from, const std::string& entityTag) {
  return ScriptedHttpServer::Response(
      "HTTP/1.1 206 Partial Content",
      {"Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) +
           "/" + std::to_string(body.size()),
       "Content-Length: " + std::to_string(body.size() - from), "ETag: " + entityTag,
       "Connection: close"},
      std::string_view(body).substr(from));
}

// Announces the whole body and sends only its first `sent` bytes, then closes.
std::string CutOff(const std::string& body, std::size_t sent) {
  return WholeFile(body, kEntityTag)
      .substr(0, WholeFile(body, kEntityTag).size() - body.size() + sent);
}

// The exact request of a fresh download: the launcher's own headers and nothing more.
std::string FreshRequest(const ScriptedHttpServer& server) {
  return "GET /Veyrmoor/patch_0_84_0.mpq HTTP/1.1\r\nHost: " + server.Host() +
         "\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
         "Accept: text/html, */*\r\nContent-Type: text/html\r\n\r\n";
}

class DownloadResumeTest : public ::testing::Test {
 protected:
  fs::path Patches() const { return folder_.Path(); }
  fs::path PatchPath() const { return folder_ / "patch_0_84_0.mpq"; }

  // One press: a download worker run to its end. Answers are given by the responder.
  void Download(ScriptedHttpServer& server, platform::HttpWorkEvents* events = nullptr) {
    platform::HttpClient client;
    client.SetWorkEvents(events);
    target_ = std::make_unique<RecordingTarget>();
    TDownloadThread::Run(
        {server.Url("/Veyrmoor/patch_0_84_0.mpq"), LauncherPathText(PatchPath()), std::nullopt},
        client, *target_);
  }

  TempDir folder_;
  std::unique_ptr<RecordingTarget> target_;
};

TEST_F(DownloadResumeTest, ACutDownloadIsContinuedWithRangeAndIfRange) {
  const std::string body = RandomBytes(1024 * 1024 + 13, 1);
  const std::size_t cut = body.size() * 6 / 10;
  ScriptedHttpServer server([&](const std::string& head, ScriptedConnection& connection) {
    if (HeaderValue(head, "Range")) {
      connection.Send(Rest(body, cut, kEntityTag));
    } else {
      connection.Send(CutOff(body, cut));
    }
  });

  Download(server);
  EXPECT_THAT(target_->Numbers(), ElementsAre(WM_DOWNLOAD_DONE, WM_DOWNLOAD_ERROR));
  EXPECT_THAT(target_->LastText(), HasSubstr(platform::HttpErrorTypes::kNetwork));
  EXPECT_THAT(FileNamesIn(Patches()),
              ElementsAre("patch_0_84_0.mpq.part", "patch_0_84_0.mpq.resume"));
  EXPECT_EQ(ReadFileBytes(PartialPathOf(PatchPath())).size(), cut);

  WorkLog work;
  Download(server, &work);

  EXPECT_THAT(target_->Numbers(), ElementsAre(WM_DOWNLOAD_DONE));
  ASSERT_EQ(server.RequestHeads().size(), 2u);
  const std::string resumed = server.RequestHeads()[1];
  EXPECT_EQ(HeaderValue(resumed, "Range"), "bytes=" + std::to_string(cut) + "-");
  EXPECT_EQ(HeaderValue(resumed, "If-Range"), kEntityTag);
  EXPECT_TRUE(ReadFileBytes(PatchPath()) == body) << "the joined file differs from the patch";
  EXPECT_THAT(FileNamesIn(Patches()), ElementsAre("patch_0_84_0.mpq"));
  // The display reads the whole file: the part already there counts as received.
  EXPECT_EQ(work.total, static_cast<std::int64_t>(body.size()));
  ASSERT_FALSE(work.counts.empty());
  EXPECT_GT(work.counts.front(), static_cast<std::int64_t>(cut));
  EXPECT_EQ(work.counts.back(), static_cast<std::int64_t>(body.size()));
}

// How the server answers the request for the rest, and what the download must then do.
struct ResumeAnswerCase {
  const char* name;
  // Given the request's head and the original and new bodies, the response to send.
  std::function<std::string(const std::string& head, const std::string& body,
                            const std::string& changed, std::size_t cut)>
      answer;
  bool changedFile;  // the server's file is a new one: the download must end with it
  int requests;      // the requests in all, the cut-off first one included
};

class ResumeAnswerTest : public DownloadResumeTest,
                         public ::testing::WithParamInterface<ResumeAnswerCase> {};

TEST_P(ResumeAnswerTest, EndsWithTheServersWholeFile) {
  const std::string body = RandomBytes(512 * 1024 + 7, 2);
  const std::string changed = RandomBytes(400 * 1024 + 3, 3);
  const std::size_t cut = body.size() * 6 / 10;
  int requests = 0;
  ScriptedHttpServer server([&](const std::string& head, ScriptedConnection& connection) {
    ++requests;
    if (requests == 1) {
      connection.Send(CutOff(body, cut));
    } else if (HeaderValue(head, "Range")) {
      connection.Send(GetParam().answer(head, body, changed, cut));
    } else {
      connection.Send(WholeFile(GetParam().changedFile ? changed : body, "\"v2\""));
    }
  });
  Download(server);

  Download(server);

  EXPECT_THAT(target_->Numbers(), ElementsAre(WM_DOWNLOAD_DONE)) << target_->LastText();
  EXPECT_TRUE(ReadFileBytes(PatchPath()) == (GetParam().changedFile ? changed : body));
  EXPECT_THAT(FileNamesIn(Patches()), ElementsAre("patch_0_84_0.mpq"));
  const std::vector<std::string> heads = server.RequestHeads();
  ASSERT_EQ(heads.size(), static_cast<std::size_t>(GetParam().requests));
  // Starting over is a fresh download, with exactly the fresh download's request.
  if (heads.size() == 3) {
    EXPECT_EQ(heads[2], FreshRequest(server));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ResumeAnswerTest,
    ::testing::Values(
        // A server without ranges sends the whole file again.
        ResumeAnswerCase{"WholeFileInstead",
                         [](const std::string&, const std::string& body, const std::string&,
                            std::size_t) { return WholeFile(body, kEntityTag); },
                         false, 2},
        // If-Range no longer matches: the server sends its new file whole.
        ResumeAnswerCase{"ChangedEntityTag",
                         [](const std::string&, const std::string&, const std::string& changed,
                            std::size_t) { return WholeFile(changed, "\"v2\""); },
                         true, 2},
        // The file became shorter than the part on disk.
        ResumeAnswerCase{
            "RangeNotSatisfiable",
            [](const std::string&, const std::string&, const std::string& changed, std::size_t) {
              return ScriptedHttpServer::Response(
                  "HTTP/1.1 416 Range Not Satisfiable",
                  {"Content-Range: bytes */" + std::to_string(changed.size()), "Content-Length: 0",
                   "Connection: close"},
                  "");
            },
            true, 3},
        // A range that does not continue the part on disk is never joined to it.
        ResumeAnswerCase{"RangeFromElsewhere",
                         [](const std::string&, const std::string& body, const std::string&,
                            std::size_t cut) { return Rest(body, cut - 100, kEntityTag); },
                         false, 3},
        // A server that ignored If-Range shows a validator other than the one asked for.
        ResumeAnswerCase{"RangeOfAnotherVersion",
                         [](const std::string&, const std::string& body, const std::string&,
                            std::size_t cut) { return Rest(body, cut, "\"v2\""); },
                         false, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadResumeTest, AServerThatFallsSilentIsANetworkErrorAndThePartIsKept) {
  ScopedEnvironment stall("VEYRMOOR_STALL_SECONDS", "2");
  const std::string body = RandomBytes(256 * 1024, 4);
  const std::size_t sent = body.size() * 3 / 10;
  ScriptedHttpServer server([&](const std::string&, ScriptedConnection& connection) {
    connection.Send(CutOff(body, sent));
    connection.HoldUntilClientCloses();
  });

  const auto start = std::chrono::steady_clock::now();
  Download(server);
  const auto waited = std::chrono::steady_clock::now() - start;

  EXPECT_THAT(target_->Numbers(), ElementsAre(WM_DOWNLOAD_DONE, WM_DOWNLOAD_ERROR));
  EXPECT_EQ(target_->LastText(),
            "Class: HttpNetworkError\r\nMessage: The server stopped answering: nothing arrived "
            "for 2 seconds.");
  EXPECT_LT(waited, std::chrono::seconds(30)) << "the silence was waited out far too long";
  EXPECT_FALSE(fs::exists(PatchPath()));
  EXPECT_TRUE(ReadFileBytes(PartialPathOf(PatchPath())) == body.substr(0, sent));
}

TEST_F(DownloadResumeTest, APartWithoutAValidatorIsNotKept) {
  const std::string body = RandomBytes(64 * 1024, 5);
  ScriptedHttpServer server([&](const std::string&, ScriptedConnection& connection) {
    connection.Send(ScriptedHttpServer::Response(
        "HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(body.size()), "ETag: W/\"weak\""},
        body.substr(0, body.size() / 2)));
  });

  Download(server);

  EXPECT_THAT(target_->Numbers(), ElementsAre(WM_DOWNLOAD_DONE, WM_DOWNLOAD_ERROR));
  EXPECT_THAT(FileNamesIn(Patches()), IsEmpty());
}

TEST(RemoveStalePartialDownloads, KeepsOnlyWhatTheCurrentStepCanContinue) {
  TempDir folder;
  const std::string record =
      "url=http://127.0.0.1/Veyrmoor/patch_0_85_0.mpq\nvalidator=" + kEntityTag + "\ntotal=100\n";
  WriteFileBytes(folder / "patch_0_84_0.mpq", "an installed step's archive");
  WriteFileBytes(folder / "patch_0_84_0.mpq.part", "an older step");
  WriteFileBytes(folder / "patch_0_84_0.mpq.resume", record);
  WriteFileBytes(folder / "patch_0_84_0.mpq.tmp-4242-0", "left by a killed launcher");
  WriteFileBytes(folder / "patch_0_85_0.mpq.part", "the current step");
  WriteFileBytes(folder / "patch_0_85_0.mpq.resume", record);
  WriteFileBytes(folder / "patch_0_86_0.mpq.part", "no record");
  WriteFileBytes(folder / "notes.txt", "not ours");

  RemoveStalePartialDownloads(LauncherPathText(folder / "patch_0_85_0.mpq"));

  EXPECT_THAT(FileNamesIn(folder.Path()),
              ElementsAre("notes.txt", "patch_0_84_0.mpq", "patch_0_85_0.mpq.part",
                          "patch_0_85_0.mpq.resume"));

  WriteFileBytes(folder / "patch_0_85_0.mpq.resume", "url=http://127.0.0.1/\ntotal=100\n");
  RemoveStalePartialDownloads(LauncherPathText(folder / "patch_0_85_0.mpq"));
  EXPECT_THAT(FileNamesIn(folder.Path()), ElementsAre("notes.txt", "patch_0_84_0.mpq"));
}

}  // namespace
