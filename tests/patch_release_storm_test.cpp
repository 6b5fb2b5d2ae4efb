// veyrmoor-patch release on a copy of the demo site, with real minisign keys: the chain grows
// by one step that the launcher's own steps then fetch, verify and install; a release that
// fails at any step leaves the site exactly as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>

#include "platform/net/http.h"
#include "platform/trust/signature.h"
#include "support/install_world_storm.h"
#include "support/loopback_server.h"
#include "support/patch_tool_run.h"
#include "support/temp_dir.h"
#include "update/download/download_thread.h"
#include "update/install/install_thread.h"
#include "update/site/info_expiry.h"
#include "update/site/server_info.h"
#include "update/workers/worker_notifications.h"

using namespace update;

namespace {

namespace fs = std::filesystem;

bool Has(const std::string& output, const std::string& expected) {
  return output.find(expected) != std::string::npos;
}

std::uint64_t SecondsNow() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

class ReleaseTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MakeSignedDemo(dir_.Path()));
    fs::create_directories(dir_ / "0.86.0/docs");
    WriteFileBytes(dir_ / "0.86.0/docs/changes.txt", "What 0.86.0 brings.");
    WriteFileBytes(dir_ / "0.86.0/install_info.txt",
                   "[file]\r\n"
                   "docs\\changes.txt=%client%\\Veyrmoor Client\\changes-0.86.0.txt\r\n"
                   "[reg]\r\n"
                   "SOFTWARE\\Darrowmere\\Veyrmoor Client=Build=1=86\r\n");
  }

  fs::path Site() const { return dir_ / "demo/site"; }
  ToolRun Release(const std::string& options, const std::string& version = "0.86.0") {
    return RunTool("release " + options + " " + Quote(Site()) + " " + Quote(dir_ / "0.86.0") + " " +
                   version);
  }
  std::string OperatorKey() const { return "--key " + Quote(dir_ / "operator.key"); }

  TempDir dir_;
};

TEST_F(ReleaseTest, TheChainGrowsByOneStepThatTheLauncherInstalls) {
  const std::string infoBefore = ReadFileBytes(Site() / "info.txt");
  ToolRun release = Release(OperatorKey());
  ASSERT_EQ(release.status, 0) << release.output;

  // The rest of info.txt byte for byte: only "version" changed, the step and the patch's size
  // and hash appended, and the file expires 30 days on (at the start of a day, UTC).
  const std::string patch = ReadFileBytes(Site() / "patch_0_86_0.mpq");
  const std::string sha256 =
      RunCommand("sha256sum " + Quote(Site() / "patch_0_86_0.mpq")).output.substr(0, 64);
  std::string expected = infoBefore;
  expected.replace(expected.find("version=0.85.0"), 14, "version=0.86.0");
  expected += "0.85.0=0.86.0\r\npatch_0_86_0.mpq.size=" + std::to_string(patch.size()) +
              "\r\npatch_0_86_0.mpq.sha256=" + sha256 + "\r\n";
  const std::string released = ReadFileBytes(Site() / "info.txt");
  ASSERT_TRUE(released.starts_with(expected + "expires=")) << released;
  ServerInfoList releasedList;
  releasedList.Load(released);
  const std::optional<std::uint64_t> expires = ReadExpiresTime(releasedList.Value("expires"));
  ASSERT_TRUE(expires) << released;
  EXPECT_EQ(*expires % 86400, 0u);
  const std::uint64_t now = SecondsNow();
  EXPECT_GE(*expires, now + 30 * 86400);
  EXPECT_LT(*expires, now + 31 * 86400);
  EXPECT_TRUE(fs::is_regular_file(Site() / "update_0_86_0.html"));
  for (const auto& entry : fs::directory_iterator(Site())) {
    EXPECT_FALSE(Has(entry.path().filename().string(), ".release")) << entry.path();
  }
  // The demo's older patches have their size and hash lines too: nothing to say.
  ToolRun check =
      RunTool("site-check --public-key " + Quote(dir_ / "operator.pub") + " " + Quote(Site()));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_TRUE(Has(check.output, "no problems found")) << check.output;

  // The launcher's own steps, with the operator's key built in, from a client at 0.85.0.
  const platform::PublicKey key = platform::ParsePublicKey(ReadFileBytes(dir_ / "operator.pub"));
  InstallWorld world;
  fs::create_directories(world.InClient("\\Veyrmoor Client"));
  fs::create_directories(world.LauncherFolder() / "patches");
  LoopbackServer server;
  server.Server().set_mount_point("/Veyrmoor", Site().string());
  server.Start();
  platform::HttpClient client;
  const FetchedServerInfo fetched =
      FetchServerInfo(client, server.Url("/Veyrmoor/info.txt"), world.ClientPath(), key);
  ASSERT_EQ(fetched.failure, std::nullopt);
  const ServerInfoList& info = fetched.info;
  ASSERT_EQ(info.Value("0.85.0"), "0.86.0");
  RecordingTarget download;
  TDownloadThread::Run({server.Url("/Veyrmoor/patch_0_86_0.mpq"), "patches\\patch_0_86_0.mpq", key},
                       client, download);
  ASSERT_EQ(download.Lines().back(), "download done");
  RecordingTarget install;
  std::atomic<bool> stop{false};
  TInstallThread::Run({"0.86.0", world.ClientPath(), key}, install, stop);
  EXPECT_EQ(install.Lines().back(), "done");
  server.Stop();
  EXPECT_EQ(ReadFileBytes(world.InClient("\\Veyrmoor Client\\changes-0.86.0.txt")),
            "What 0.86.0 brings.");
  EXPECT_EQ(world.Value("SOFTWARE\\Darrowmere\\Veyrmoor Client", "Build"),
            (platform::RegistryValue{platform::kRegDword, {86, 0, 0, 0}}));
}

TEST_F(ReleaseTest, AFailingStepLeavesTheSiteAsItWas) {
  MakeMinisignKeys(dir_.Path(), "locked", "right password");
  MakeMinisignKeys(dir_.Path(), "stranger");
  struct Case {
    const char* what;
    std::function<ToolRun(ReleaseTest&)> run;
    const char* expected;
  } cases[] = {
      {"a wrong password",
       [](ReleaseTest& t) {
         WriteFileBytes(t.dir_ / "wrong-password", "wrong password\n");
         return t.Release("--key " + Quote(t.dir_ / "locked.key") + " --password-file " +
                          Quote(t.dir_ / "wrong-password") + " --public-key " +
                          Quote(t.dir_ / "operator.pub"));
       },
       "minisign could not sign patch_0_86_0.mpq"},
      {"a patch that lacks a file its script names",
       [](ReleaseTest& t) {
         fs::rename(t.dir_ / "0.86.0/docs/changes.txt", t.dir_ / "changes.txt");
         ToolRun run = t.Release(t.OperatorKey());
         fs::rename(t.dir_ / "changes.txt", t.dir_ / "0.86.0/docs/changes.txt");
         return run;
       },
       "the patch lacks \"docs\\changes.txt\""},
      {"a key the site check does not accept",
       [](ReleaseTest& t) {
         return t.Release("--key " + Quote(t.dir_ / "stranger.key") + " --public-key " +
                          Quote(t.dir_ / "operator.pub"));
       },
       "the site would have problems"},
      {"a version that is already the newest",
       [](ReleaseTest& t) { return t.Release(t.OperatorKey(), "0.85.0"); },
       "info.txt already names 0.85.0 as the newest"},
      {"a version that names no file",
       [](ReleaseTest& t) { return t.Release(t.OperatorKey(), "../0.86"); },
       "may hold only letters, digits"},
      {"a mirror folder that is not there",
       [](ReleaseTest& t) {
         return t.Release(t.OperatorKey() + " --mirror-folder " + Quote(t.dir_ / "no-mirror"));
       },
       "the mirror folder"},
  };
  const std::map<std::string, std::string> before = FolderSnapshot(Site());
  for (const Case& c : cases) {
    ToolRun run = c.run(*this);
    EXPECT_EQ(run.status, 1) << c.what << "\n" << run.output;
    EXPECT_TRUE(Has(run.output, c.expected)) << c.what << "\n" << run.output;
    EXPECT_TRUE(Has(run.output, "the site is unchanged")) << c.what << "\n" << run.output;
    EXPECT_EQ(FolderSnapshot(Site()), before) << c.what;
  }
}

// A release waits for its mirrors: one that lacks the new patch stops it with the file named,
// a mirror's folder given to the release gets the new files before anything names them, and
// --allow-missing-mirrors publishes anyway with what is missing reported.
TEST_F(ReleaseTest, MirrorsHoldTheReleaseBeforeTheSiteNamesIt) {
  // Two mirrors holding what the site holds today.
  for (const char* mirror : {"mirror1", "mirror2"}) {
    fs::create_directories(dir_ / mirror);
    for (const auto& entry : fs::directory_iterator(Site())) {
      if (entry.path().filename().string().rfind("patch_", 0) == 0)
        fs::copy_file(entry.path(), dir_ / mirror / entry.path().filename());
    }
  }
  LoopbackServer first;
  LoopbackServer second;
  ASSERT_TRUE(first.Server().set_mount_point("/Veyrmoor", (dir_ / "mirror1").string()));
  ASSERT_TRUE(second.Server().set_mount_point("/Veyrmoor", (dir_ / "mirror2").string()));
  first.Start();
  second.Start();
  const std::string firstUrl = first.Url("/Veyrmoor/");
  const std::string secondUrl = second.Url("/Veyrmoor/");
  // The second comes from info.txt's own mirror line.
  WriteFileBytes(Site() / "info.txt",
                 ReadFileBytes(Site() / "info.txt") + "mirror=" + secondUrl + "\r\n");
  const std::map<std::string, std::string> before = FolderSnapshot(Site());

  ToolRun run = Release(OperatorKey() + " --mirror " + firstUrl);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Has(run.output, firstUrl + "patch_0_86_0.mpq: error: could not be fetched"))
      << run.output;
  EXPECT_TRUE(Has(run.output, secondUrl + "patch_0_86_0.mpq: error: could not be fetched"))
      << run.output;
  EXPECT_TRUE(Has(run.output, "--allow-missing-mirrors")) << run.output;
  EXPECT_TRUE(Has(run.output, "the site is unchanged")) << run.output;
  EXPECT_EQ(FolderSnapshot(Site()), before);

  // The first mirror's folder is given: it gets the patch first; the second still lacks it.
  run = Release(OperatorKey() + " --mirror " + firstUrl + " --mirror-folder " +
                Quote(dir_ / "mirror1") + " --allow-missing-mirrors");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(Has(run.output, firstUrl + "patch_0_86_0.mpq")) << run.output;
  EXPECT_TRUE(Has(run.output, secondUrl + "patch_0_86_0.mpq: warning: could not be fetched"))
      << run.output;
  EXPECT_EQ(ReadFileBytes(dir_ / "mirror1/patch_0_86_0.mpq"),
            ReadFileBytes(Site() / "patch_0_86_0.mpq"));
  EXPECT_EQ(ReadFileBytes(dir_ / "mirror1/info.txt"), ReadFileBytes(Site() / "info.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "mirror2/patch_0_86_0.mpq"));
}

}  // namespace

namespace {

// Before the expires= line runs out, with nothing to release: resign renews the line and the
// signature only, and launchers take the file again. site-check warns a week ahead.
TEST_F(ReleaseTest, ResignRenewsTheExpiryWithoutANewVersion) {
  const auto siteCheck = [&] {
    return RunTool("site-check --public-key " + Quote(dir_ / "operator.pub") + " " + Quote(Site()));
  };
  const std::string before = ReadFileBytes(Site() / "info.txt");
  struct Case {
    std::string what;
    std::string expires;
    int status;
    std::string finding;
  };
  const Case cases[] = {
      {"expired", "2020-01-01T00:00:00Z", 1,
       "expired at 2020-01-01T00:00:00Z; launchers take the file as not received"},
      {"within a week", ExpiresText(SecondsNow() + 3 * 86400), 0, "within 7 days"},
      {"not a time", "next month", 1, "is no time of the form"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(Site() / "info.txt", before + "expires=" + c.expires + "\r\n");
    MinisignFile(dir_ / "operator.key", Site() / "info.txt");
    const ToolRun check = siteCheck();
    EXPECT_EQ(check.status, c.status) << check.output;
    EXPECT_TRUE(Has(check.output, "info.txt:")) << check.output;
    EXPECT_TRUE(Has(check.output, c.finding)) << check.output;
  }

  // The mirrors' folders get the renewed file too, or they would serve one that runs out.
  fs::create_directories(dir_ / "mirror1");
  fs::create_directories(dir_ / "mirror2");
  const ToolRun resign =
      RunTool("resign --expires-days 10 --key " + Quote(dir_ / "operator.key") +
              " --mirror-folder " + Quote(dir_ / "mirror1") + " --mirror-folder " +
              Quote(dir_ / "mirror2") + " " + Quote(Site()));
  ASSERT_EQ(resign.status, 0) << resign.output;
  const std::string after = ReadFileBytes(Site() / "info.txt");
  for (const char* mirror : {"mirror1", "mirror2"}) {
    EXPECT_EQ(ReadFileBytes(dir_ / mirror / "info.txt"), after);
    EXPECT_EQ(ReadFileBytes(dir_ / mirror / "info.txt.minisig"),
              ReadFileBytes(Site() / "info.txt.minisig"));
  }
  const std::size_t line = after.find("expires=");
  ASSERT_NE(line, std::string::npos);
  EXPECT_EQ(after.substr(0, line), before);  // the rest byte for byte, no new version
  ServerInfoList list;
  list.Load(after);
  const std::optional<std::uint64_t> expires = ReadExpiresTime(list.Value("expires"));
  ASSERT_TRUE(expires) << after;
  EXPECT_GE(*expires, SecondsNow() + 10 * 86400);
  EXPECT_LT(*expires, SecondsNow() + 11 * 86400);
  const ToolRun check = siteCheck();
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_TRUE(Has(check.output, "no problems found")) << check.output;

  // And the launcher takes it: signature, time and expiry.
  const platform::PublicKey key = platform::ParsePublicKey(ReadFileBytes(dir_ / "operator.pub"));
  InstallWorld world;
  fs::create_directories(world.InClient("\\Veyrmoor Client"));
  LoopbackServer server;
  server.Server().set_mount_point("/Veyrmoor", Site().string());
  server.Start();
  platform::HttpClient client;
  const FetchedServerInfo fetched =
      FetchServerInfo(client, server.Url("/Veyrmoor/info.txt"), world.ClientPath(), key);
  EXPECT_EQ(fetched.failure, std::nullopt);
  server.Stop();
}

}  // namespace

namespace {

// A key with a password: every command that signs asks it once, and takes it from a file or an
// environment variable where there is no terminal (a script, a CI job), signing every file with
// it. (A wrong one changes nothing: AFailingStepLeavesTheSiteAsItWas.) (Each use of such a key
// costs minisign a few seconds of key derivation, so the test uses it sparingly.)
TEST_F(ReleaseTest, AKeysPasswordIsGivenOnceWithoutATerminal) {
  MakeMinisignKeys(dir_.Path(), "locked", "correct horse");
  const std::string key = "--key " + Quote(dir_ / "locked.key");
  WriteFileBytes(dir_ / "password", "correct horse\n");
  const fs::path site = dir_ / "new-site";
  const auto init = [&](const std::string& options) {
    return RunCommand("VEYRMOOR_PASSWORD='correct horse' " + std::string(VEYRMOOR_BINARY_DIR) +
                      "/tools/veyrmoor-patch init " + Quote(site) +
                      " --server 'set realmlist logon.example' --version 0.85.0 " + options +
                      " </dev/null");
  };

  ToolRun noTerminal = init(key);
  EXPECT_EQ(noTerminal.status, 1) << noTerminal.output;
  EXPECT_TRUE(Has(noTerminal.output, "--password-file FILE or --password-env NAME"))
      << noTerminal.output;
  EXPECT_FALSE(fs::exists(site));

  ToolRun made = init(key + " --password-env VEYRMOOR_PASSWORD");
  ASSERT_EQ(made.status, 0) << made.output;
  EXPECT_FALSE(Has(made.output, "correct horse"));
  EXPECT_EQ(ReadFileBytes(site / "info.txt"),
            "server=set realmlist logon.example\r\nversion=0.85.0\r\n");
  EXPECT_TRUE(fs::is_regular_file(site / "News.html"));
  ToolRun again = init(key + " --password-env VEYRMOOR_PASSWORD");
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(Has(again.output, "holds a site already")) << again.output;

  // release signs the patch and info.txt with the one password read from the file.
  const auto release = [&](const std::string& passwordFile) {
    return RunCommand(std::string(VEYRMOOR_BINARY_DIR) + "/tools/veyrmoor-patch release " + key +
                      " --password-file " + Quote(dir_ / passwordFile) + " " + Quote(site) + " " +
                      Quote(dir_ / "0.86.0") + " 0.86.0 </dev/null");
  };
  ToolRun released = release("password");
  ASSERT_EQ(released.status, 0) << released.output;
  ToolRun check =
      RunTool("site-check --public-key " + Quote(dir_ / "locked.pub") + " " + Quote(site));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_TRUE(Has(check.output, "no problems found")) << check.output;
}

}  // namespace
