// ctest-labels: threaded
// The patch download across the update site and its mirrors: three loopback hosts, each
// scripted to refuse, stall, break off, serve the patch or serve another file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/http.h"
#include "platform/net/rate_limit.h"
#include "platform/trust/sha256.h"
#include "support/recording_target.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "update/download/download_thread.h"
#include "update/workers/worker_notifications.h"

using namespace update;

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const char* const kPatchFile = "patches\\patch_0_84_0.mpq";
const char* const kPatchName = "patch_0_84_0.mpq";
constexpr std::size_t kPatchSize = 300 * 1024;

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// What one host does when asked for the patch.
enum class Act {
  kRefuse,      // answers 403 Forbidden
  kFail,        // answers 500
  kStallHalf,   // sends the first half of the patch, then nothing, the connection left open
  kBreakHalf,   // sends the first half of the patch, then closes the connection
  kServe,       // serves the patch, honouring a Range request
  kBreakRest,   // honours a Range request, sends half of what was asked, then closes
  kServeOther,  // serves another file of the same size under the patch's name
  // A hostile mirror: another file's bytes under the patch's own validator, honouring a Range,
  // half of what was asked, then the connection closed.
  kForgeAndBreak
};

// The start of "Range: bytes=N-" in a request head; nothing when it asks for the whole file.
std::optional<std::size_t> RangeStart(const std::string& head) {
  const std::string marker = "\r\nRange: bytes=";
  const std::size_t at = head.find(marker);
  if (at == std::string::npos) return std::nullopt;
  std::size_t start = 0;
  const char* first = head.data() + at + marker.size();
  std::from_chars(first, head.data() + head.size(), start);
  return start;
}

class Host {
 public:
  Host(Act act, const std::string& patch, const std::string& other)
      : act_(act), server_([this, &patch, &other](const std::string& head, ScriptedConnection& c) {
          const Act now = act_;
          const bool forged = now == Act::kServeOther || now == Act::kForgeAndBreak;
          Respond(now, head, forged ? other : patch, c);
        }) {}

  void SetAct(Act act) { act_ = act; }

  std::string Folder() const { return server_.Url("/mirror/"); }
  std::size_t BodyBytesSent() const { return sent_; }
  std::vector<std::string> Heads() const { return server_.RequestHeads(); }

 private:
  void Send(ScriptedConnection& connection, const std::string& bytes, std::size_t bodySize) {
    sent_ += bodySize;
    connection.Send(bytes);
  }

  void Respond(Act act, const std::string& head, const std::string& file,
               ScriptedConnection& connection) {
    const std::string length = "Content-Length: " + std::to_string(file.size());
    const std::string half = file.substr(0, file.size() / 2);
    switch (act) {
      case Act::kRefuse:
        connection.Send(ScriptedHttpServer::Response("HTTP/1.1 403 Forbidden", {}, "no"));
        return;
      case Act::kFail:
        connection.Send(ScriptedHttpServer::Response("HTTP/1.1 500 Internal Server Error", {}, ""));
        return;
      case Act::kStallHalf:
      case Act::kBreakHalf:
        Send(connection, "HTTP/1.1 200 OK\r\n" + length + "\r\nETag: \"a\"\r\n\r\n" + half,
             half.size());
        if (act == Act::kStallHalf) connection.HoldUntilClientCloses();
        return;
      case Act::kServe:
      case Act::kBreakRest:
      case Act::kServeOther:
      case Act::kForgeAndBreak: {
        const std::optional<std::size_t> start = RangeStart(head);
        if (!start && act == Act::kForgeAndBreak) {
          Send(connection, "HTTP/1.1 200 OK\r\n" + length + "\r\nETag: \"b\"\r\n\r\n" + half,
               half.size());
          return;
        }
        if (!start) {
          Send(connection,
               ScriptedHttpServer::Response("HTTP/1.1 200 OK", {"ETag: \"b\"", length}, file),
               file.size());
          return;
        }
        const std::string rest = file.substr(*start);
        const bool breaks = act == Act::kBreakRest || act == Act::kForgeAndBreak;
        const std::string sent = breaks ? rest.substr(0, rest.size() / 2) : rest;
        Send(connection,
             ScriptedHttpServer::Response(
                 "HTTP/1.1 206 Partial Content",
                 {"ETag: \"b\"", "Content-Length: " + std::to_string(file.size() - *start),
                  "Content-Range: bytes " + std::to_string(*start) + "-" +
                      std::to_string(file.size() - 1) + "/" + std::to_string(file.size())},
                 sent),
             sent.size());
        return;
      }
    }
  }

  std::atomic<std::size_t> sent_{0};
  std::atomic<Act> act_;
  ScriptedHttpServer server_;
};

// The work events as the window would get them.
class RecordingEvents : public platform::HttpWorkEvents {
 public:
  void WorkBegin(std::int64_t total) override {
    std::lock_guard lock(mutex_);
    begins.push_back(total);
  }
  void Work(std::int64_t count) override {
    std::lock_guard lock(mutex_);
    lastCount = count;
  }
  void WorkEnd() override {
    std::lock_guard lock(mutex_);
    ++ends;
  }
  std::mutex mutex_;
  std::vector<std::int64_t> begins;
  std::int64_t lastCount = 0;
  int ends = 0;
};

struct FailoverCase {
  const char* name;
  Act site, first, second;
  bool withDigest;  // info.txt gives the patch's size and SHA-256
  // What must hold afterwards.
  bool installed;
  std::optional<std::size_t> secondRangeStart;  // the Range the second mirror was asked for
  const char* errorText;                        // in the error box when nothing installed
};

class DownloadFailoverTest : public ::testing::TestWithParam<FailoverCase> {
 protected:
  void SetUp() override {
    previousFolder_ = fs::current_path();
    fs::current_path(launcherFolder_.Path());
    fs::create_directory(launcherFolder_ / "patches");
  }
  void TearDown() override { fs::current_path(previousFolder_); }

  fs::path Patches() const { return launcherFolder_ / "patches"; }

  // The patch's download from the site, then the mirrors in order, stalls told after one
  // second; with the size and SHA-256 info.txt gives when withDigest.
  DownloadJob JobFor(const Host& site, const std::vector<const Host*>& mirrors,
                     bool withDigest) const {
    DownloadJob job;
    job.url = site.Folder() + kPatchName;
    job.fileName = kPatchFile;
    for (const Host* mirror : mirrors) job.mirrorUrls.push_back(mirror->Folder() + kPatchName);
    job.stallSeconds = 1;  // a stalled mirror is left after one silent second, not a minute
    job.manifest.fileName = kPatchName;
    if (withDigest) {
      platform::Sha256 hash;
      hash.Update(patch_.data(), patch_.size());
      job.manifest.size = std::to_string(patch_.size());
      job.manifest.sha256 = platform::HexText(hash.Final());
    }
    return job;
  }

  const std::string patch_ = RandomBytes(kPatchSize, 7);
  const std::string other_ = RandomBytes(kPatchSize, 8);
  RecordingTarget target_;
  TempDir launcherFolder_;
  fs::path previousFolder_;
};

// A hostile mirror in a signed info.txt sends wrong bytes under the update site's own validator
// and breaks off, at every press. The player is never stuck: the press after a refused hash
// takes the patch from the sound update site, and the mirror is not asked again in that press.
TEST_F(DownloadFailoverTest, AHostileMirrorCannotPoisonEveryPress) {
  Host site(Act::kBreakHalf, patch_, other_);
  Host mirror(Act::kForgeAndBreak, patch_, other_);
  const DownloadJob job = JobFor(site, {&mirror}, true);

  // The first press: the site breaks off, the mirror continues with wrong bytes and breaks off.
  {
    platform::HttpClient client;
    TDownloadThread::Run(job, client, target_);
  }
  ASSERT_THAT(target_.Numbers(), ElementsAre(WM_DOWNLOAD_DONE, WM_DOWNLOAD_ERROR));
  const std::string record = ReadFile(Patches() / "patch_0_84_0.mpq.resume");
  EXPECT_THAT(record, HasSubstr("from=" + job.url));
  EXPECT_THAT(record, HasSubstr("from=" + job.mirrorUrls[0])) << "the record names who sent";

  // The next press: the site is sound now and continues the poisoned part, which fails the
  // hash; the site is asked for the whole file and the mirror passed over.
  site.SetAct(Act::kServe);
  RecordingTarget second;
  {
    platform::HttpClient client;
    TDownloadThread::Run(job, client, second);
  }
  EXPECT_THAT(second.Numbers(), ElementsAre(WM_DOWNLOAD_DONE)) << second.LastText();
  EXPECT_TRUE(ReadFile(Patches() / kPatchName) == patch_);
  EXPECT_THAT(FilesIn(Patches()), ElementsAre(kPatchName));
  ASSERT_EQ(site.Heads().size(), 3u);
  EXPECT_TRUE(RangeStart(site.Heads()[1]).has_value()) << "the kept part was continued";
  EXPECT_FALSE(RangeStart(site.Heads()[2]).has_value()) << "then the whole file from the site";
  EXPECT_EQ(mirror.Heads().size(), 1u) << "the mirror is not asked again in that press";
}

TEST_P(DownloadFailoverTest, TakesThePatchFromTheHostsInTurn) {
  const FailoverCase& c = GetParam();
  Host site(c.site, patch_, other_);
  Host first(c.first, patch_, other_);
  Host second(c.second, patch_, other_);

  const DownloadJob job = JobFor(site, {&first, &second}, c.withDigest);
  RecordingEvents events;
  platform::HttpClient client;
  client.SetWorkEvents(&events);

  TDownloadThread::Run(job, client, target_);

  const fs::path patchPath = Patches() / kPatchName;
  if (c.installed) {
    EXPECT_THAT(target_.Numbers(), ElementsAre(WM_DOWNLOAD_DONE)) << target_.LastText();
    EXPECT_TRUE(ReadFile(patchPath) == patch_) << "the patch on disk is not the patch";
    EXPECT_THAT(FilesIn(Patches()), ElementsAre(kPatchName));
    // One download for the player: one begin with the whole size, counts up to it, one end.
    EXPECT_THAT(events.begins, ElementsAre(static_cast<std::int64_t>(kPatchSize)));
    EXPECT_EQ(events.lastCount, static_cast<std::int64_t>(kPatchSize));
    EXPECT_EQ(events.ends, 1);
  } else {
    EXPECT_THAT(target_.Numbers(), ElementsAre(WM_DOWNLOAD_DONE, WM_DOWNLOAD_ERROR));
    EXPECT_THAT(target_.LastText(), HasSubstr(c.errorText));
    // The box names every host tried, each with its own failure, not only the last.
    EXPECT_THAT(target_.LastText(), HasSubstr("no host served the file:"));
    for (const std::string& host : {job.url, job.mirrorUrls[0], job.mirrorUrls[1]}) {
      EXPECT_THAT(target_.LastText(), HasSubstr("\r\n" + host + ": ")) << host;
    }
    EXPECT_FALSE(fs::exists(patchPath));
    // A part that may be continued is kept for the next press, which starts on the update
    // site; bytes that failed the hash are not.
    if (c.second == Act::kStallHalf || c.second == Act::kBreakRest) {
      EXPECT_THAT(ReadFile(Patches() / "patch_0_84_0.mpq.resume"), HasSubstr("url=" + job.url));
      EXPECT_EQ(fs::file_size(Patches() / "patch_0_84_0.mpq.part"),
                first.BodyBytesSent() + second.BodyBytesSent());
    } else {
      EXPECT_THAT(FilesIn(Patches()), IsEmpty());
    }
    EXPECT_LE(events.ends, 1);
  }
  // Every host was asked, in order, once each (the update site first).
  EXPECT_EQ(site.Heads().size(), 1u);
  EXPECT_EQ(first.Heads().size(), 1u);
  ASSERT_EQ(second.Heads().size(), 1u);
  EXPECT_EQ(RangeStart(second.Heads()[0]), c.secondRangeStart);
  if (c.secondRangeStart && c.installed) {
    // The rest came with a range request alone: about one patch was fetched in all.
    EXPECT_EQ(first.BodyBytesSent() + second.BodyBytesSent(), kPatchSize);
    EXPECT_THAT(second.Heads()[0], ::testing::Not(HasSubstr("If-Range")));
  }
}

const std::optional<std::size_t> kFromStart;
constexpr std::size_t kHalf = kPatchSize / 2;

INSTANTIATE_TEST_SUITE_P(
    Hosts, DownloadFailoverTest,
    ::testing::Values(
        FailoverCase{"SiteRefusesFirstStallsSecondContinues", Act::kRefuse, Act::kStallHalf,
                     Act::kServe, true, true, kHalf, ""},
        FailoverCase{"SiteRefusesFirstBreaksSecondContinues", Act::kRefuse, Act::kBreakHalf,
                     Act::kServe, true, true, kHalf, ""},
        // Without a size and hash nothing proves two hosts' files the same: the whole again.
        FailoverCase{"WithoutDigestTheNextHostStartsOver", Act::kRefuse, Act::kBreakHalf,
                     Act::kServe, false, true, kFromStart, ""},
        FailoverCase{"AnotherFileIsLeftAfterTheHashCheck", Act::kFail, Act::kServeOther,
                     Act::kServe, true, true, kFromStart, ""},
        // Half a patch from one host and the rest of another file from the next: the hash of
        // the whole tells, and nothing is installed.
        FailoverCase{"JoinedBytesThatFailTheHashAreDropped", Act::kRefuse, Act::kStallHalf,
                     Act::kServeOther, true, false, kHalf,
                     "SignatureError: the SHA-256 hash of patch_0_84_0.mpq"},
        // The class is the last host's; the message names each host's failure.
        FailoverCase{"EveryHostDown", Act::kRefuse, Act::kFail, Act::kStallHalf, true, false,
                     kFromStart, "Class: HttpNetworkError\r\nMessage: no host served the file:"},
        // Broken off on the last host as well: what both sent is kept for the next press.
        FailoverCase{"BrokenOffEverywhereKeepsTheJoinedPart", Act::kRefuse, Act::kStallHalf,
                     Act::kBreakRest, true, false, kHalf, "Class: HttpNetworkError"},
        // Checked also in a build without a key.
        FailoverCase{"EveryHostServesAnotherFile", Act::kServeOther, Act::kServeOther,
                     Act::kServeOther, true, false, kFromStart,
                     "SignatureError: the SHA-256 hash of patch_0_84_0.mpq"}),
    [](const ::testing::TestParamInfo<FailoverCase>& info) { return info.param.name; });

}  // namespace

namespace {

// The player pauses while a mirror sends the patch (the transfer aborted, as the menu's pause
// does) and continues: the part is kept, and the same mirror is asked for the rest with one
// range request; the update site, which refused, is not asked again.
TEST_F(DownloadFailoverTest, APausedDownloadContinuesFromTheHostThatWasSendingIt) {
  Host site(Act::kRefuse, patch_, other_);
  Host mirror(Act::kServe, patch_, other_);
  const DownloadJob job = JobFor(site, {&mirror}, true);

  {
    // Slow enough that the pause lands in the middle: 300 KiB at 32 KiB/s.
    platform::RateLimit slow;
    slow.SetBytesPerSecond(32 * 1024);
    platform::HttpClient client;
    client.SetRateLimit(&slow);
    std::thread pause([&client] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      client.Abort();
    });
    TDownloadThread::Run(job, client, target_);
    pause.join();
  }
  ASSERT_THAT(target_.Numbers(), ElementsAre(WM_DOWNLOAD_DONE, WM_DOWNLOAD_ERROR));
  EXPECT_THAT(target_.LastText(), HasSubstr(platform::HttpErrorTypes::kAborted));
  const std::size_t kept = ReadFile(Patches() / "patch_0_84_0.mpq.part").size();
  ASSERT_GT(kept, 0u);
  ASSERT_LT(kept, patch_.size());

  RecordingTarget continued;
  {
    platform::HttpClient client;
    TDownloadThread::Run(job, client, continued);
  }
  EXPECT_THAT(continued.Numbers(), ElementsAre(WM_DOWNLOAD_DONE));
  EXPECT_TRUE(ReadFile(Patches() / kPatchName) == patch_) << "the joined file differs";
  EXPECT_EQ(site.Heads().size(), 1u);
  ASSERT_EQ(mirror.Heads().size(), 2u);
  EXPECT_EQ(RangeStart(mirror.Heads()[1]), kept);
}

}  // namespace
