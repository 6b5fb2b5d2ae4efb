// ctest-labels: threaded
// What the support log holds after an update fails, and that a log which cannot be written
// changes nothing: real workers, a real update site on loopback, real patch archives.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/log/log.h"
#include "platform/net/http.h"
#include "platform/text/display_text.h"
#include "platform/trust/signature.h"
#include "support/install_world_storm.h"
#include "support/recording_target.h"
#include "support/temp_dir.h"
#include "support/update_site.h"
#include "update/download/download_thread.h"
#include "update/install/install_thread.h"
#include "update/workers/worker_notifications.h"

using namespace update;

namespace {

namespace fs = std::filesystem;

const std::string kScript =
    "[file]\r\n"
    "docs\\changes.txt=%client%\\Veyrmoor Client\\changes.txt\r\n";

// One step as the window takes it: the download, then the install (which reports a missing
// patch itself). Returns the install's report.
std::string TakeStep(InstallWorld& world, const std::string& url,
                     const std::optional<platform::PublicKey>& key = std::nullopt) {
  platform::HttpClient client;
  RecordingTarget downloadWindow;
  TDownloadThread::Run({url, InstallWorld::kPatchFile, key}, client, downloadWindow);
  RecordingTarget installWindow;
  std::atomic<bool> stop{false};
  TInstallThread::Run({InstallWorld::kNextVersion, world.ClientPath(), key, nullptr, {url, {}, {}}},
                      installWindow, stop);
  return installWindow.Numbers().back() == WM_INSTALL_DONE ? "done" : installWindow.LastText();
}

std::string LogText(const InstallWorld& world) {
  return ReadFileBytes(world.LauncherFolder() / platform::kLogFileName);
}

::testing::AssertionResult Holds(const std::string& log, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    if (log.find(part) == std::string::npos) {
      return ::testing::AssertionFailure() << "no \"" << part << "\" in the log:\n" << log;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(SupportLogUpdate, AFailedDownloadNamesTheAddressTheReasonAndTheCode) {
  UpdateSiteServer site;  // has no patch: 404
  InstallWorld world;
  const std::string url = "http://" + site.Host() + "/Veyrmoor/patch_0_84_0.mpq";
  fs::create_directories(world.LauncherFolder() / "patches");
  platform::LogFile log(world.LauncherFolder());
  TakeStep(world, url);
  log.Flush();
  EXPECT_TRUE(Holds(LogText(world),
                    {"GET " + url + ": HttpStatusError: HTTP/1.1 404 Not Found; status 404",
                     "download " + url + " failed: Class: HttpStatusError | Message: HTTP/1.1 404",
                     "install error 1: File not found: patches\\patch_0_84_0.mpq"}));
}

// A bad day's download: the site has lost the patch, a mirror serves it. The log says which host
// the player's file came from, and writes the file's path the way this system writes paths.
TEST(SupportLogUpdate, ADownloadSaysWhichHostServedItAndItsPathInOneForm) {
  UpdateSiteServer site;  // has no patch: 404
  UpdateSiteServer mirror;
  InstallWorld world;
  world.MakePatch(kScript, {{"docs\\changes.txt", "changes", false, false}});
  mirror.Put("patch_0_84_0.mpq", ReadFileBytes(world.PatchPath()));
  fs::remove(world.PatchPath());
  const std::string url = site.Url("patch_0_84_0.mpq");
  platform::LogFile log(world.LauncherFolder());
  {
    platform::HttpClient client;
    RecordingTarget window;
    TDownloadThread::Run(
        {url, InstallWorld::kPatchFile, std::nullopt, {}, {mirror.Url("patch_0_84_0.mpq")}}, client,
        window);
    ASSERT_EQ(window.Numbers(), std::vector<unsigned>{WM_DOWNLOAD_DONE});
  }
  log.Flush();
  const std::string patch = platform::DisplayPath(fs::absolute(world.PatchPath()));
  EXPECT_TRUE(Holds(LogText(world),
                    {"download " + url + " to " + patch + ", checked by",
                     "download: " + patch + " served by " + mirror.Url("patch_0_84_0.mpq")}));
  EXPECT_EQ(LogText(world).find("patches\\patch"), std::string::npos);
}

TEST(SupportLogUpdate, ARefusedSignatureNamesTheAddressTheReasonAndTheCode) {
  UpdateSiteServer site;
  InstallWorld world;
  world.MakePatch(kScript, {{"docs\\changes.txt", "changes", false, false}});
  site.Put("patch_0_84_0.mpq.minisig", "untrusted comment: not a signature\n");
  const std::string url = "http://" + site.Host() + "/Veyrmoor/patch_0_84_0.mpq";
  platform::LogFile log(world.LauncherFolder());
  // The patch is already on disk; its signature comes from the site and is refused.
  RecordingTarget window;
  std::atomic<bool> stop{false};
  TInstallThread::Run({InstallWorld::kNextVersion,
                       world.ClientPath(),
                       platform::PublicKey{},
                       nullptr,
                       {url, {}, {}}},
                      window, stop);
  log.Flush();
  EXPECT_TRUE(Holds(LogText(world), {"GET " + url + ".minisig: complete; status 200",
                                     "patches\\patch_0_84_0.mpq refused, removed with its "
                                     "signature: ",
                                     "install error 6: "}));
}

TEST(SupportLogUpdate, AnInstallErrorNamesThePatchTheLineAndTheCode) {
  InstallWorld world;
  world.MakePatch(kScript + "missing.txt=%client%\\missing.txt\r\n",
                  {{"docs\\changes.txt", "changes", false, false}});
  platform::LogFile log(world.LauncherFolder());
  const std::vector<std::string> report = world.Run();
  log.Flush();
  EXPECT_EQ(report.back(), "error 3: missing.txt");
  EXPECT_TRUE(
      Holds(LogText(world), {"install " + platform::DisplayPath(fs::absolute(world.PatchPath())) +
                                 " (0.84.0): script of 3 lines",
                             "line 1 (copy to disk) docs\\changes.txt=%client%\\Veyrmoor "
                             "Client\\changes.txt: done",
                             "line 2 (copy to disk) missing.txt=%client%\\missing.txt: failed",
                             "install error 3: missing.txt"}));
}

// Lines that cannot be written are lost; the update is not. A folder that is not there to be
// made, and a disk that is full (every write of the log fails).
TEST(SupportLogUpdate, ALogThatCannotBeWrittenLosesLinesNotTheUpdate) {
  for (const bool fullDisk : {false, true}) {
    SCOPED_TRACE(fullDisk ? "full disk" : "folder cannot be made");
    UpdateSiteServer site;
    InstallWorld world;
    world.MakePatch(kScript, {{"docs\\changes.txt", "changes", false, false}});
    site.Put("patch_0_84_0.mpq", ReadFileBytes(world.PatchPath()));
    fs::remove(world.PatchPath());
    TempDir elsewhere;
    fs::path folder = elsewhere / "file" / "launcher";
    WriteFileBytes(elsewhere / "file", "not a folder");
    if (fullDisk) {
      folder = elsewhere.Path();
      fs::create_symlink("/dev/full", folder / platform::kLogFileName);
    }
    platform::LogFile log(folder);
    EXPECT_EQ(log.IsOpen(), fullDisk);
    const std::string url = "http://" + site.Host() + "/Veyrmoor/patch_0_84_0.mpq";
    EXPECT_EQ(TakeStep(world, url), "done");
    EXPECT_EQ(ReadFileBytes(world.InClient("\\Veyrmoor Client\\changes.txt")), "changes");
    log.Flush();
  }
}

}  // namespace
