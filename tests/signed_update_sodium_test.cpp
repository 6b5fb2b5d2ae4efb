// ctest-labels: threaded
// Signed updates from a real update site on loopback: keys and signatures come from the real
// minisign tool, patches from StormLib, the registry is a store in a temporary folder. The
// launcher controller runs as in the window, with its real workers on threads of their own and
// a recording view; it is given the key as the window gives it the built-in one, so these run
// whatever key this build was made with.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/http.h"
#include "platform/registry/registry.h"
#include "platform/trust/sha256.h"
#include "platform/trust/signature.h"
#include "support/file_size_limit_posix.h"
#include "support/install_world_storm.h"
#include "support/minisign_posix.h"
#include "support/notification_pump.h"
#include "support/recording_target.h"
#include "support/recording_view.h"
#include "support/tls_file_server.h"
#include "support/update_site.h"
#include "update/controller/launcher_controller.h"
#include "update/download/download_thread.h"
#include "update/download/patch_verify.h"
#include "update/settings/settings.h"
#include "update/site/server_info.h"
#include "update/workers/thread_workers.h"
#include "update/workers/worker_notifications.h"

using namespace update;

namespace {

namespace fs = std::filesystem;

const std::string kInfo =
    "version=0.84.0\r\nserver=set realmlist logon.example.org\r\n0.83.0=0.84.0\r\n";
const std::string kOldRealmList = "set realmlist old.example.org";
const std::string kServerDataMessage =
    "Ошибка загрузки данных с сервера.\r\nSystem information:\r\nType: ";

// Stored uncompressed, so that one of its bytes can be changed inside the archive and the
// archive still opens and installs: only the signature stands between it and the player.
const std::string kChanges = "Fixed the bridge over the Veyr.";
const std::string kTamperedChanges = "Fixed the bridge over the Veyx.";

// The genuine patch of the step after: served in place of this step's patch, its script
// would install another text and another build.
const std::string kNextChanges = "Opened the northern pass.";
const std::string kNextScript =
    "[file]\r\n"
    "docs\\changes.txt=%client%\\Veyrmoor Client\\changes.txt\r\n"
    "[reg]\r\n"
    "SOFTWARE\\Veyrmoor\\Client=Build=1=85\r\n";

const std::string kScript =
    "[file]\r\n"
    "docs\\changes.txt=%client%\\Veyrmoor Client\\changes.txt\r\n"
    "[update]\r\n"
    "open=%client%\\Veyrmoor Client\\Data\\common.mpq\r\n"
    "docs\\changes.txt=docs\\changes.txt\r\n"
    "close=\r\n"
    "[reg]\r\n"
    "SOFTWARE\\Veyrmoor\\Client=Build=1=84\r\n";

// The operator's key pair and a stranger's, made once with minisign in a folder of their own.
class Keys {
 public:
  static Keys& Get() {
    static Keys keys;
    return keys;
  }

  const MinisignKeys& Operator() const { return operator_; }
  const MinisignKeys& Stranger() const { return stranger_; }
  platform::PublicKey OperatorKey() const {
    return platform::ParsePublicKey(ReadFileBytes(operator_.publicFile));
  }

  // The .minisig that `minisign -S` writes for these bytes saved as `name`: with minisign's
  // default trusted comment ("timestamp:<now>\tfile:<name>\thashed"), or with `comment`.
  // legacy: the unhashed "Ed" form.
  std::string Sign(const std::string& bytes, const MinisignKeys& pair, const std::string& name,
                   bool legacy = false, const std::optional<std::string>& comment = {}) const {
    std::lock_guard lock(mutex_);
    return MinisignBytes(bytes, pair, folder_ / "signed", name, comment, legacy);
  }
  // minisign's default comment, at a time of the test's choosing.
  std::string SignAt(const std::string& bytes, const std::string& name,
                     std::uint64_t timestamp) const {
    return Sign(bytes, operator_, name, false,
                "timestamp:" + std::to_string(timestamp) + "\tfile:" + name + "\thashed");
  }

 private:
  Keys()
      : operator_(MakeMinisignKeys(folder_.Path(), "operator")),
        stranger_(MakeMinisignKeys(folder_.Path(), "stranger")) {
    fs::create_directory(folder_ / "signed");
  }

  TempDir folder_;
  MinisignKeys operator_;
  MinisignKeys stranger_;
  mutable std::mutex mutex_;
};

// What a start of the launcher brought: the server information it took, whether it counts the
// server as unreachable, and the boxes the player saw.
struct FetchResult {
  ServerInfoList info;
  bool connectionFailed = false;
  std::vector<std::string> boxes;
};

// What one press of the play button brought: the download worker's notifications and the
// install worker's, each in the order sent (the install begins while the download worker is
// still finishing, as in the window).
struct Pressed {
  std::vector<std::string> downloaded;
  std::vector<std::string> installed;
};

// The download's work events only move the transfer display, which these tests leave alone.
class NoProgress : public platform::HttpWorkEvents {
 public:
  void WorkBegin(std::int64_t) override {}
  void Work(std::int64_t) override {}
  void WorkEnd() override {}
};

// The archives of every test: the patch, a copy of it with one byte of its documentation
// changed that is still a whole archive whose script would install the changed text, the
// genuine patch of the next step (to 0.85.0), and the client's game archive.
struct Archives {
  std::string patch;
  std::string tamperedPatch;
  std::string nextPatch;
  std::string common;
};

const Archives& TestArchives() {
  static const Archives archives = [] {
    TempDir folder;
    MakePatchArchive(folder / "patch.mpq", kScript, {{"docs\\changes.txt", kChanges}});
    MakePatchArchive(folder / "next.mpq", kNextScript, {{"docs\\changes.txt", kNextChanges}});
    MakeMpqArchive(folder / "common.mpq", {{"readme.txt", "the old readme"}});
    Archives made{ReadFileBytes(folder / "patch.mpq"),
                  {},
                  ReadFileBytes(folder / "next.mpq"),
                  ReadFileBytes(folder / "common.mpq")};
    made.tamperedPatch = made.patch;
    const auto at = made.tamperedPatch.find(kChanges);
    if (at == std::string::npos || made.tamperedPatch.find(kChanges, at + 1) != std::string::npos) {
      throw std::runtime_error("the patch does not hold its text once, uncompressed");
    }
    made.tamperedPatch.replace(at, kChanges.size(), kTamperedChanges);
    WriteFileBytes(folder / "tampered.mpq", made.tamperedPatch);
    if (ReadMpqFile(folder / "tampered.mpq", "docs\\changes.txt") != kTamperedChanges) {
      throw std::runtime_error("the tampered patch no longer opens");
    }
    return made;
  }();
  return archives;
}

// StormLib closes descriptor 0 whenever it fails to open a file, and making an archive starts
// with such a failed open. The archives are therefore all made before the first test starts a
// server, whose socket could otherwise be given that descriptor and be closed under it.
class MakeArchivesFirst : public ::testing::Environment {
 public:
  void SetUp() override { TestArchives(); }
};
[[maybe_unused]] ::testing::Environment* const kMakeArchivesFirst =
    ::testing::AddGlobalTestEnvironment(new MakeArchivesFirst);

// info.txt with the size and hash lines of `patch` for the step to 0.84.0.
std::string InfoWithManifest(const std::string& patch, const std::string& info = kInfo) {
  platform::Sha256 hash;
  hash.Update(patch.data(), patch.size());
  return info + "patch_0_84_0.mpq.size=" + std::to_string(patch.size()) +
         "\r\npatch_0_84_0.mpq.sha256=" + platform::HexText(hash.Final()) + "\r\n";
}

// One launcher beside a real site, with a client at 0.83.0 whose realm list and game archive
// exist already, and the operator's signed info.txt (0.83.0=0.84.0) on the site. The test's
// thread stands in for the window's: it starts the launcher, presses its button and handles
// the workers' notifications.
class Launcher {
 public:
  explicit Launcher(std::optional<platform::PublicKey> key = Keys::Get().OperatorKey())
      : key_(std::move(key)) {
    fs::create_directories(world_.LauncherFolder() / "patches");
    fs::create_directories(world_.InClient("\\Veyrmoor Client\\Data"));
    WriteFileBytes(world_.InClient("\\Veyrmoor Client\\realmlist.wtf"), kOldRealmList);
    WriteFileBytes(CommonArchive(), TestArchives().common);
    // What the client's installer leaves.
    platform::Registry registry(platform::RegistryRoot::CurrentUser);
    registry.OpenKey(kSettingsKey, true);
    registry.WriteString("version", "0.83.0");
    registry.WriteString("clientpath", world_.ClientPath());
    PublishSignedInfo(kInfo);
  }

  UpdateSiteServer& UpdateSite() { return site_; }
  // The site's info.txt, signed by the operator's key.
  void PublishSignedInfo(const std::string& info) {
    Keys& keys = Keys::Get();
    site_.Put("info.txt", info);
    site_.Put("info.txt.minisig", keys.Sign(info, keys.Operator(), "info.txt"));
  }
  InstallWorld& World() { return world_; }
  fs::path CommonArchive() const { return world_.InClient("\\Veyrmoor Client\\Data\\common.mpq"); }
  fs::path SignaturePath() const {
    fs::path path = world_.PatchPath();
    path += ".minisig";
    return path;
  }

  // The player starts the launcher (again): a new controller over the same folders, registry
  // and site runs the start-up sequence.
  FetchResult Start() {
    view_.boxes.clear();
    view_.generalErrors.clear();
    controller_.emplace(view_, workers_, key_);
    controller_->Start();
    FetchResult result{controller_->ServerInfo, controller_->ConnectionFailed, view_.generalErrors};
    // The window tells a failed fetch in its status line; the test reads the failure it names.
    if (const auto& failure = controller_->ServerInfoFailed) {
      result.boxes.push_back(kServerDataMessage + failure->typeName +
                             "\r\nMessage: " + failure->message);
    }
    result.boxes.insert(result.boxes.end(), view_.boxes.begin(), view_.boxes.end());
    return result;
  }

  // A press of the play button, handled until every worker it started has finished. A
  // launcher not yet started is started first, as the button exists only after start-up.
  Pressed Press() {
    if (!controller_) Start();
    pressed_ = {};
    controller_->PlayButtonClick();
    pump_.RunUntil([this] { return !workers_.Busy(); });
    return pressed_;
  }

  // The server information and the patch over another client and address (the site over
  // TLS), each step run straight on this thread.
  FetchResult FetchWith(platform::HttpClient& client, const std::string& url) {
    FetchedServerInfo fetched = FetchServerInfo(client, url, world_.ClientPath(), key_);
    FetchResult result;
    result.info = std::move(fetched.info);
    result.connectionFailed = fetched.failure.has_value();
    if (fetched.failure) {
      result.boxes.push_back(kServerDataMessage + fetched.failure->typeName +
                             "\r\nMessage: " + fetched.failure->message);
    }
    fetchedWith_ = result.info;
    return result;
  }
  std::vector<std::string> DownloadWith(platform::HttpClient& client, const std::string& url) {
    RecordingTarget window;
    TDownloadThread::Run({url, InstallWorld::kPatchFile, key_,
                          PatchManifestOf(fetchedWith_, InstallWorld::kNextVersion)},
                         client, window);
    return window.Lines();
  }

  std::string RealmList() const {
    return ReadFileBytes(world_.InClient("\\Veyrmoor Client\\realmlist.wtf"));
  }
  // A value of the launcher's settings key.
  std::string Setting(const std::string& name) const {
    platform::Registry registry(platform::RegistryRoot::CurrentUser);
    registry.OpenKey(kSettingsKey, false);
    return registry.ReadString(name);
  }

  // Nothing of the patch reached the client, and no file of it is left in the launcher.
  void ExpectNoTraceOfThePatch() {
    EXPECT_EQ(FileNamesIn(world_.LauncherFolder() / "patches"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(world_.InClient("\\Veyrmoor Client\\changes.txt")));
    EXPECT_EQ(ReadMpqFile(CommonArchive(), "docs\\changes.txt"), std::nullopt);
    EXPECT_FALSE(world_.KeyExists("SOFTWARE\\Veyrmoor\\Client"));
  }
  void ExpectPatchInstalled(const std::string& changes = kChanges) {
    EXPECT_EQ(ReadFileBytes(world_.InClient("\\Veyrmoor Client\\changes.txt")), changes);
    EXPECT_EQ(ReadMpqFile(CommonArchive(), "docs\\changes.txt"), changes);
    EXPECT_EQ(world_.Value("SOFTWARE\\Veyrmoor\\Client", "Build"),
              (platform::RegistryValue{platform::kRegDword, {84, 0, 0, 0}}));
  }

 private:
  void Handle(const platform::Notification& notification) {
    const bool fromDownload =
        notification.number == WM_DOWNLOAD_DONE || notification.number == WM_DOWNLOAD_ERROR;
    (fromDownload ? pressed_.downloaded : pressed_.installed).push_back(Describe(notification));
    controller_->Dispatch(notification);
  }

  InstallWorld world_;
  UpdateSiteServer site_;
  ScopedEnvironment updateHost_{"VEYRMOOR_UPDATE_HOST", site_.Host()};
  std::optional<platform::PublicKey> key_;
  RecordingView view_;
  NotificationPump pump_{
      [this](const platform::Notification& notification) { Handle(notification); }};
  NoProgress progress_;
  ThreadWorkers workers_{pump_, progress_};
  std::optional<LauncherController> controller_;
  Pressed pressed_;
  ServerInfoList fetchedWith_;
};

// A download that failed starts no install.
const std::vector<std::string> kNoInstall = {};
std::vector<std::string> Refused(const std::string& why) {
  return {"position 0", "error 6: " + why};
}

constexpr std::uint64_t kT1 = 1900000000;  // 2030-03-17 17:46:40 UTC
constexpr std::uint64_t kT2 = 2000000000;  // 2033-05-18 03:33:20 UTC

TEST(SignedUpdate, AGenuinelySignedSiteUpdatesTheClient) {
  for (const bool manifest : {false, true}) {
    for (const bool legacy : {false, true}) {
      SCOPED_TRACE(std::string(manifest ? "size and hash in info.txt" : "patch signatures") +
                   (legacy ? ", legacy signatures" : ", prehashed signatures"));
      Launcher launcher;
      Keys& keys = Keys::Get();
      const std::string info = manifest ? InfoWithManifest(TestArchives().patch) : kInfo;
      launcher.UpdateSite().Put("info.txt", info);
      launcher.UpdateSite().Put("info.txt.minisig",
                                keys.Sign(info, keys.Operator(), "info.txt", legacy,
                                          "timestamp:" + std::to_string(kT2) + "\tfile:info.txt"));
      launcher.UpdateSite().Put("patch_0_84_0.mpq", TestArchives().patch);
      // With its size and hash in the signed info.txt a patch needs no signature of its own.
      const std::string patchSignature =
          keys.Sign(TestArchives().patch, keys.Operator(), "patch_0_84_0.mpq", legacy);
      if (!manifest) launcher.UpdateSite().Put("patch_0_84_0.mpq.minisig", patchSignature);

      const FetchResult fetched = launcher.Start();
      EXPECT_EQ(fetched.boxes, std::vector<std::string>{});
      EXPECT_FALSE(fetched.connectionFailed);
      EXPECT_EQ(fetched.info.Value("0.83.0"), "0.84.0");
      EXPECT_EQ(launcher.RealmList(), "set realmlist logon.example.org");
      EXPECT_EQ(launcher.Setting("infotime"), std::to_string(kT2));

      const Pressed pressed = launcher.Press();
      EXPECT_EQ(pressed.downloaded, std::vector<std::string>{"download done"});
      EXPECT_EQ(ReadFileBytes(launcher.World().PatchPath()), TestArchives().patch);
      if (!manifest) {
        EXPECT_EQ(ReadFileBytes(launcher.SignaturePath()), patchSignature);
      }
      ASSERT_FALSE(pressed.installed.empty());
      EXPECT_EQ(pressed.installed.back(), "done");
      launcher.ExpectPatchInstalled();
      EXPECT_EQ(launcher.Setting("version"), "0.84.0");
    }
  }
}

// A site published before info.txt gave sizes and hashes: every patch is checked by its own
// signature, which must also name the patch it is served as.
TEST(SignedUpdate, APatchThatDoesNotVerifyIsRefusedWithoutTrace) {
  enum class OnSite { Genuine, Tampered, Next, Missing };
  enum class Signature { Operator, Stranger, OfTheNextPatch, Damaged, Missing };
  enum class Arrives { Downloaded, ByHand, ByHandWithItsSignature };
  struct Case {
    const char* name;
    OnSite patch;
    Signature signature;
    Arrives arrives;
    std::vector<std::string> downloaded;
    std::vector<std::string> installed;
  };
  Keys& keys = Keys::Get();
  const std::string strangerId = platform::KeyIdText(
      platform::ParsePublicKey(ReadFileBytes(keys.Stranger().publicFile)).keyId);
  const std::string operatorId = platform::KeyIdText(keys.OperatorKey().keyId);
  const std::vector<Case> cases = {
      {"one changed byte in the patch",
       OnSite::Tampered,
       Signature::Operator,
       Arrives::Downloaded,
       {"download done"},
       Refused("the signature of patches\\patch_0_84_0.mpq does not match the file")},
      // Refused on the signature alone, before the archive is fetched.
      {"signed with another key",
       OnSite::Genuine,
       Signature::Stranger,
       Arrives::Downloaded,
       {"download done",
        "download error: Class: SignatureError\r\nMessage: the signature of patch_0_84_0.mpq was "
        "made with another key (key " +
            strangerId + ", expected " + operatorId + ")"},
       kNoInstall},
      {"the genuine next patch with its genuine signature, served for this step",
       OnSite::Next,
       Signature::OfTheNextPatch,
       Arrives::Downloaded,
       {"download done",
        "download error: Class: SignatureError\r\nMessage: the signature of patch_0_84_0.mpq is "
        "the signature of another file (patch_0_85_0.mpq)"},
       kNoInstall},
      {"a damaged signature",
       OnSite::Genuine,
       Signature::Damaged,
       Arrives::Downloaded,
       {"download done",
        "download error: Class: SignatureError\r\nMessage: the signature of patch_0_84_0.mpq is "
        "malformed: the global signature is missing or damaged"},
       kNoInstall},
      {"no signature on the site",
       OnSite::Genuine,
       Signature::Missing,
       Arrives::Downloaded,
       {"download done",
        "download error: Class: SignatureError\r\nMessage: the signature of "
        "patch_0_84_0.mpq is missing"},
       kNoInstall},
      {"a signature but no patch on the site",
       OnSite::Missing,
       Signature::Operator,
       Arrives::Downloaded,
       {"download done",
        "download error: Class: HttpStatusError\r\nMessage: HTTP/1.1 404 Not Found"},
       kNoInstall},
      {"a patch put in by hand, no signature on the site",
       OnSite::Genuine,
       Signature::Missing,
       Arrives::ByHand,
       {},
       Refused("the signature of patch_0_84_0.mpq is missing")},
      {"a changed patch put in by hand, the genuine signature on the site",
       OnSite::Tampered,
       Signature::Operator,
       Arrives::ByHand,
       {},
       Refused("the signature of patches\\patch_0_84_0.mpq does not match the file")},
      {"the next patch put in by hand with its own signature",
       OnSite::Next,
       Signature::OfTheNextPatch,
       Arrives::ByHandWithItsSignature,
       {},
       Refused("the signature of patches\\patch_0_84_0.mpq is the signature of another file "
               "(patch_0_85_0.mpq)")},
  };
  const std::string genuineSignature =
      keys.Sign(TestArchives().patch, keys.Operator(), "patch_0_84_0.mpq");
  const std::string nextSignature =
      keys.Sign(TestArchives().nextPatch, keys.Operator(), "patch_0_85_0.mpq");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launcher launcher;
    const std::optional<std::string> patch =
        c.patch == OnSite::Genuine    ? std::optional(TestArchives().patch)
        : c.patch == OnSite::Tampered ? std::optional(TestArchives().tamperedPatch)
        : c.patch == OnSite::Next     ? std::optional(TestArchives().nextPatch)
                                      : std::nullopt;
    const std::optional<std::string> signature =
        c.signature == Signature::Operator ? std::optional(genuineSignature)
        : c.signature == Signature::Stranger
            ? std::optional(keys.Sign(*patch, keys.Stranger(), "patch_0_84_0.mpq"))
        : c.signature == Signature::OfTheNextPatch ? std::optional(nextSignature)
        : c.signature == Signature::Damaged
            ? std::optional(genuineSignature.substr(0, genuineSignature.size() - 20))
            : std::nullopt;
    launcher.UpdateSite().Put("patch_0_84_0.mpq", patch);
    launcher.UpdateSite().Put("patch_0_84_0.mpq.minisig", signature);

    if (c.arrives != Arrives::Downloaded) {
      WriteFileBytes(launcher.World().PatchPath(), *patch);
      if (c.arrives == Arrives::ByHandWithItsSignature) {
        WriteFileBytes(launcher.SignaturePath(), *signature);
      }
    }
    // As in the window: the install follows the download's done, also after a failure; a
    // patch already in patches\ is installed without a download.
    const Pressed pressed = launcher.Press();
    EXPECT_EQ(pressed.downloaded, c.downloaded);
    if (c.downloaded.size() == 2 && c.patch != OnSite::Missing) {
      // The signature told it: the archive was not fetched for nothing.
      EXPECT_EQ(launcher.UpdateSite().Requests(),
                (std::vector<std::string>{"/Veyrmoor/info.txt", "/Veyrmoor/info.txt.minisig",
                                          "/Veyrmoor/patch_0_84_0.mpq.minisig"}));
    }
    EXPECT_EQ(pressed.installed, c.installed);
    launcher.ExpectNoTraceOfThePatch();

    // What was refused is gone, so the next press fetches the operator's patch afresh.
    launcher.UpdateSite().Put("patch_0_84_0.mpq", TestArchives().patch);
    launcher.UpdateSite().Put("patch_0_84_0.mpq.minisig", genuineSignature);
    const Pressed again = launcher.Press();
    EXPECT_EQ(again.downloaded, std::vector<std::string>{"download done"});
    ASSERT_FALSE(again.installed.empty());
    EXPECT_EQ(again.installed.back(), "done");
    launcher.ExpectPatchInstalled();
  }
}

// The player fetched the patch by hand, as the download-failure box offers, and put it into
// patches\ without a signature: the launcher takes the signature from the site.
TEST(SignedUpdate, APatchPutInByHandIsCheckedAgainstTheSignatureOnTheSite) {
  Keys& keys = Keys::Get();
  {
    SCOPED_TRACE("the genuine patch");
    Launcher launcher;
    launcher.UpdateSite().Put("patch_0_84_0.mpq.minisig",
                              keys.Sign(TestArchives().patch, keys.Operator(), "patch_0_84_0.mpq"));
    WriteFileBytes(launcher.World().PatchPath(), TestArchives().patch);
    const Pressed pressed = launcher.Press();
    EXPECT_EQ(pressed.downloaded, std::vector<std::string>{});
    ASSERT_FALSE(pressed.installed.empty());
    EXPECT_EQ(pressed.installed.back(), "done");
    launcher.ExpectPatchInstalled();
    EXPECT_EQ(launcher.UpdateSite().Requests(),
              (std::vector<std::string>{"/Veyrmoor/info.txt", "/Veyrmoor/info.txt.minisig",
                                        "/Veyrmoor/patch_0_84_0.mpq.minisig"}));
  }
  {
    SCOPED_TRACE("the site out of reach");
    Launcher launcher;
    launcher.UpdateSite().MakeUnavailable("patch_0_84_0.mpq.minisig");
    WriteFileBytes(launcher.World().PatchPath(), TestArchives().patch);
    EXPECT_EQ(launcher.Press().installed,
              Refused("the signature of patch_0_84_0.mpq could not be fetched (HttpStatusError: "
                      "HTTP/1.1 503 Service Unavailable)"));
    // Nothing is known against the patch: it stays for the next press.
    EXPECT_EQ(ReadFileBytes(launcher.World().PatchPath()), TestArchives().patch);
  }
}

// With the size and hash of each patch in the signed info.txt, the patch is checked against
// them alone; patch signatures play no part.
TEST(SignedUpdate, WithSizeAndHashInInfoTheFileMustBeExactlyThatPatch) {
  Keys& keys = Keys::Get();
  const std::string info = InfoWithManifest(TestArchives().patch);
  const std::string size = std::to_string(TestArchives().patch.size());
  const std::string hashDiffers =
      "the SHA-256 hash of patches\\patch_0_84_0.mpq differs from the one info.txt gives for it";
  const struct {
    const char* name;
    std::string onDisk;
    std::vector<std::string> installed;
  } cases[] = {
      {"the genuine patch", TestArchives().patch, {}},
      {"one changed byte", TestArchives().tamperedPatch, Refused(hashDiffers)},
      {"the next patch, genuinely signed", TestArchives().nextPatch,
       Refused("patches\\patch_0_84_0.mpq is " + std::to_string(TestArchives().nextPatch.size()) +
               " bytes, but info.txt gives " + size + " bytes for it")},
      {"cut short", TestArchives().patch.substr(0, TestArchives().patch.size() - 1),
       Refused("patches\\patch_0_84_0.mpq is " + std::to_string(TestArchives().patch.size() - 1) +
               " bytes, but info.txt gives " + size + " bytes for it")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Launcher launcher;
    launcher.PublishSignedInfo(info);
    ASSERT_EQ(launcher.Start().boxes, std::vector<std::string>{});
    // Put in by hand, or changed on disk after the download: a genuine signature beside it,
    // even of this very file, does not stand in for the hash.
    WriteFileBytes(launcher.World().PatchPath(), c.onDisk);
    WriteFileBytes(launcher.SignaturePath(),
                   keys.Sign(c.onDisk, keys.Operator(), "patch_0_84_0.mpq"));
    const std::vector<std::string> installed = launcher.Press().installed;
    if (c.installed.empty()) {
      EXPECT_EQ(installed.back(), "done");
      launcher.ExpectPatchInstalled();
    } else {
      EXPECT_EQ(installed, c.installed);
      launcher.ExpectNoTraceOfThePatch();
    }
    // Neither the patch nor any signature of it was fetched.
    EXPECT_EQ(launcher.UpdateSite().Requests(),
              (std::vector<std::string>{"/Veyrmoor/info.txt", "/Veyrmoor/info.txt.minisig"}));
  }
}

// With the size and hash in info.txt, a download is checked as it arrives: a wrong body is
// refused before it is put in place, and a body that goes on past the size is cut off there,
// so the disk never holds more of it than the size.
TEST(SignedUpdate, WithSizeAndHashInInfoADownloadMustBeExactlyThatPatch) {
  Keys& keys = Keys::Get();
  const std::string& genuine = TestArchives().patch;
  const std::string& next = TestArchives().nextPatch;
  const std::string info = InfoWithManifest(genuine);
  const std::string size = std::to_string(genuine.size()) + " bytes";
  const auto refused = [](const std::string& why) {
    return std::vector<std::string>{"download done",
                                    "download error: Class: SignatureError\r\nMessage: " + why};
  };
  const auto announced = [&](std::size_t length) {
    return "patch_0_84_0.mpq is announced with " + std::to_string(length) +
           " bytes, but info.txt gives " + size + " for it";
  };
  // Bodies without an announced length are refused as they arrive, or when they end.
  const std::string longer =
      "patch_0_84_0.mpq is longer than the " + size + " info.txt gives for it";
  const auto endedAfter = [&](std::size_t received) {
    return "patch_0_84_0.mpq ended after " + std::to_string(received) + " bytes of the " + size +
           " info.txt gives for it";
  };
  // Sends `body` in chunks, without announcing its length; with `endless`, junk after it for
  // ever.
  auto served = std::make_shared<std::atomic<std::uint64_t>>(0);
  const auto unannounced = [served](std::string body, bool endless) {
    return [served, body, endless](const httplib::Request&, httplib::Response& response) {
      *served = 0;
      response.set_chunked_content_provider(
          "application/octet-stream",
          [served, body, endless](std::size_t, httplib::DataSink& sink) {
            const std::string junk(64 * 1024, 'x');
            if (*served > 0 && !endless) {
              sink.done();
              return true;
            }
            const std::string& piece = *served == 0 ? body : junk;
            // A bound of the test's own, should the launcher never stop reading.
            if (*served > 512u * 1024 * 1024 || !sink.write(piece.data(), piece.size())) {
              return false;
            }
            *served += piece.size();
            return true;
          });
    };
  };
  enum class Length { Announced, Unannounced, Endless };
  const struct {
    const char* name;
    std::string body;
    Length length;
    std::vector<std::string> downloaded;
  } cases[] = {
      {"one changed byte", TestArchives().tamperedPatch, Length::Announced,
       refused("the SHA-256 hash of patch_0_84_0.mpq differs from the one info.txt gives for it")},
      {"one changed byte, the length not announced", TestArchives().tamperedPatch,
       Length::Unannounced,
       refused("the SHA-256 hash of patch_0_84_0.mpq differs from the one info.txt gives for it")},
      {"the next patch, genuinely signed", next, Length::Announced,
       refused(announced(next.size()))},
      {"a body longer than the size", genuine + std::string(1024 * 1024, 'x'), Length::Announced,
       refused(announced(genuine.size() + 1024 * 1024))},
      {"a body without end", genuine, Length::Endless, refused(longer)},
      {"a body cut short", genuine.substr(0, genuine.size() - 100), Length::Announced,
       refused(announced(genuine.size() - 100))},
      {"a body cut short, the length not announced", genuine.substr(0, genuine.size() - 100),
       Length::Unannounced, refused(endedAfter(genuine.size() - 100))},
      {"an empty body", "", Length::Announced, refused(announced(0))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Launcher launcher;
    launcher.PublishSignedInfo(info);
    ASSERT_EQ(launcher.Start().boxes, std::vector<std::string>{});
    // A genuine signature beside the body changes nothing.
    launcher.UpdateSite().Put("patch_0_84_0.mpq.minisig",
                              keys.Sign(c.body, keys.Operator(), "patch_0_84_0.mpq"));
    if (c.length == Length::Announced) {
      launcher.UpdateSite().Put("patch_0_84_0.mpq", c.body);
    } else {
      launcher.UpdateSite().Route("patch_0_84_0.mpq",
                                  unannounced(c.body, c.length == Length::Endless));
    }
    Pressed pressed;
    {
      // No file of the process may grow past the patch's size meanwhile.
      FileSizeLimit disk(genuine.size());
      pressed = launcher.Press();
    }
    EXPECT_EQ(pressed.downloaded, c.downloaded);
    if (c.length == Length::Endless) {
      // The launcher stopped reading once past the size: what the server got out is what the
      // socket buffers held, far less than the test's own bound.
      EXPECT_LT(served->load(), 64u * 1024 * 1024);
    }
    EXPECT_EQ(pressed.installed, kNoInstall);
    launcher.ExpectNoTraceOfThePatch();
    EXPECT_EQ(launcher.Setting("version"), "0.83.0");
  }
}

TEST(SignedUpdate, ServerInformationThatDoesNotVerifyIsAFailedFetch) {
  struct Case {
    const char* name;
    std::string served;
    std::optional<std::string> signature;
    std::string message;  // after "Message: "; only its beginning for another key
  };
  Keys& keys = Keys::Get();
  std::string altered = kInfo;
  altered.replace(altered.find("logon.example.org"), 17, "rogue.example.org");
  const std::vector<Case> cases = {
      {"the server line altered", altered, keys.Sign(kInfo, keys.Operator(), "info.txt"),
       "the signature of info.txt does not match the file"},
      {"signed with another key", kInfo, keys.Sign(kInfo, keys.Stranger(), "info.txt"),
       "the signature of info.txt was made with another key"},
      {"no signature on the site", kInfo, std::nullopt, "the signature of info.txt is missing"},
      {"a damaged signature", kInfo, "<html>Not here</html>",
       "the signature of info.txt is malformed: it does not begin with an untrusted comment"},
      {"signed as another file", kInfo, keys.Sign(kInfo, keys.Operator(), "info_test.txt"),
       "the signature of info.txt is the signature of another file (info_test.txt)"},
      {"no timestamp in the trusted comment", kInfo,
       keys.Sign(kInfo, keys.Operator(), "info.txt", false, "file:info.txt"),
       "the signature of info.txt has no timestamp in its trusted comment (\"file:info.txt\"), "
       "so an older info.txt could not be told from it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launcher launcher;
    launcher.UpdateSite().Put("info.txt", c.served);
    launcher.UpdateSite().Put("info.txt.minisig", c.signature);

    const FetchResult fetched = launcher.Start();
    ASSERT_EQ(fetched.boxes.size(), 1u);
    EXPECT_TRUE(fetched.boxes[0].starts_with(kServerDataMessage +
                                             "SignatureError\r\nMessage: " + c.message))
        << fetched.boxes[0];
    EXPECT_TRUE(fetched.connectionFailed);
    EXPECT_EQ(fetched.info.Lines(), std::vector<std::string>{});
    EXPECT_EQ(launcher.RealmList(), kOldRealmList);
    EXPECT_EQ(launcher.Setting("infotime"), "");
  }
}

// A genuine but older info.txt served again would hold players at an old version or send them
// down an old chain.
TEST(SignedUpdate, AnInfoSignedBeforeTheOneAcceptedIsRefused) {
  Keys& keys = Keys::Get();
  Launcher launcher;
  const std::string older = "version=0.83.0\r\nserver=set realmlist old-logon.example.org\r\n";
  const auto serve = [&](const std::string& info, std::uint64_t timestamp) {
    launcher.UpdateSite().Put("info.txt", info);
    launcher.UpdateSite().Put("info.txt.minisig", keys.SignAt(info, "info.txt", timestamp));
    return launcher.Start();
  };

  EXPECT_EQ(serve(kInfo, kT2).boxes, std::vector<std::string>{});
  EXPECT_EQ(launcher.Setting("infotime"), std::to_string(kT2));

  const FetchResult refused = serve(older, kT1);
  EXPECT_EQ(refused.boxes,
            std::vector<std::string>{
                kServerDataMessage +
                "SignatureError\r\nMessage: info.txt was signed at 2030-03-17 17:46:40 UTC, "
                "before the info.txt accepted earlier (signed at 2033-05-18 03:33:20 UTC): "
                "rollback refused"});
  EXPECT_TRUE(refused.connectionFailed);
  EXPECT_EQ(refused.info.Lines(), std::vector<std::string>{});
  EXPECT_EQ(launcher.RealmList(), "set realmlist logon.example.org");
  EXPECT_EQ(launcher.Setting("version"), "0.83.0");
  EXPECT_EQ(launcher.Setting("infotime"), std::to_string(kT2));

  // The same info.txt again, or a newer one, is taken.
  for (const std::uint64_t timestamp : {kT2, kT2 + 1}) {
    const FetchResult fetched = serve(kInfo, timestamp);
    EXPECT_EQ(fetched.boxes, std::vector<std::string>{});
    EXPECT_FALSE(fetched.connectionFailed);
    EXPECT_EQ(fetched.info.Value("0.83.0"), "0.84.0");
    EXPECT_EQ(launcher.Setting("infotime"), std::to_string(timestamp));
  }
}

// On a day the site answers 503, the info.txt kept from the last start lets a client at its
// version play; but the folder it lies in is the player's to write, so it must verify again.
TEST(SignedUpdate, AKeptInfoTxtIsTakenOnlyWhenItStillVerifies) {
  Keys& keys = Keys::Get();
  const std::string current = "version=0.83.0\r\nserver=set realmlist logon.example.org\r\n";
  std::string forged = current;
  forged.replace(forged.find("logon.example.org"), 17, "rogue.example.org");
  struct Case {
    const char* what;
    // What another program makes of the copy (nullopt: left as it is).
    std::optional<std::string> info, signature;
    bool removeSignature;
    bool plays;
  };
  const Case cases[] = {
      {"as kept", std::nullopt, std::nullopt, false, true},
      {"the server line altered", forged, std::nullopt, false, false},
      {"signed with another key", forged, keys.Sign(forged, keys.Stranger(), "info.txt"), false,
       false},
      {"a genuine older one put back", forged, keys.SignAt(forged, "info.txt", kT1), false, false},
      {"its signature removed", std::nullopt, std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Launcher launcher;
    launcher.UpdateSite().Put("info.txt", current);
    launcher.UpdateSite().Put("info.txt.minisig", keys.SignAt(current, "info.txt", kT2));
    ASSERT_FALSE(launcher.Start().connectionFailed);
    const fs::path cache = launcher.World().LauncherFolder() / "Cache";
    ASSERT_TRUE(fs::exists(cache / "info.txt.minisig"));
    if (c.info) WriteFileBytes(cache / "info.txt", *c.info);
    if (c.signature) WriteFileBytes(cache / "info.txt.minisig", *c.signature);
    if (c.removeSignature) fs::remove(cache / "info.txt.minisig");
    WriteFileBytes(launcher.World().InClient("\\Veyrmoor Client\\realmlist.wtf"), kOldRealmList);

    launcher.UpdateSite().MakeUnavailable("info.txt");
    const FetchResult fetched = launcher.Start();
    EXPECT_EQ(fetched.connectionFailed, !c.plays);
    EXPECT_EQ(fetched.info.Value("server"), c.plays ? "set realmlist logon.example.org" : "");
    EXPECT_EQ(launcher.RealmList(), c.plays ? "set realmlist logon.example.org" : kOldRealmList);
    EXPECT_EQ(launcher.Setting("infotime"), std::to_string(kT2));
  }
}

// The day the site is down, the mirrors the kept info.txt names serve info.txt: taken when it
// verifies exactly as the site's would, else the kept copy lets the current client play.
TEST(SignedUpdate, AMirrorServesInfoTxtWhenTheSiteIsDownButOnlyAGenuineOne) {
  Keys& keys = Keys::Get();
  UpdateSiteServer mirror;
  const std::string kept =
      "version=0.83.0\r\nserver=set realmlist logon.example.org\r\n"
      "mirror=" +
      mirror.Url("") + "\r\n";
  const std::string newer = kInfo + "mirror=" + mirror.Url("") + "\r\n";
  std::string forged = newer;
  forged.replace(forged.find("logon.example.org"), 17, "rogue.example.org");
  struct Case {
    const char* what;
    std::string info, signature;
    bool fromMirror;
  };
  const Case cases[] = {
      {"genuine and newer", newer, keys.SignAt(newer, "info.txt", kT2 + 1), true},
      {"forged", forged, keys.SignAt(newer, "info.txt", kT2 + 1), false},
      {"genuine but older than the one accepted", newer, keys.SignAt(newer, "info.txt", kT1),
       false},
      {"genuine but expired", newer + "expires=2021-01-01T00:00:00Z\r\n",
       keys.SignAt(newer + "expires=2021-01-01T00:00:00Z\r\n", "info.txt", kT2 + 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Launcher launcher;
    launcher.UpdateSite().Put("info.txt", kept);
    launcher.UpdateSite().Put("info.txt.minisig", keys.SignAt(kept, "info.txt", kT2));
    ASSERT_FALSE(launcher.Start().connectionFailed);
    mirror.Put("info.txt", c.info);
    mirror.Put("info.txt.minisig", c.signature);
    launcher.UpdateSite().MakeUnavailable("info.txt");

    const FetchResult fetched = launcher.Start();
    EXPECT_FALSE(fetched.connectionFailed);  // from the mirror, or the kept copy for play
    EXPECT_EQ(fetched.info.Value("0.83.0"), c.fromMirror ? "0.84.0" : "");
    EXPECT_EQ(launcher.RealmList(), "set realmlist logon.example.org");
    EXPECT_EQ(launcher.Setting("infotime"), std::to_string(c.fromMirror ? kT2 + 1 : kT2));
  }
}

// A launcher built without a key checks no signature, whatever the site publishes; the size
// and hash info.txt gives for a patch it still checks, as a guard against a damaged or wrong
// file (not against an attacker, who could change info.txt as well).
TEST(SignedUpdate, WithoutAKeyOnlyInfoTxtsSizeAndHashAreChecked) {
  {
    SCOPED_TRACE("info.txt states nothing of the patch");
    Launcher launcher(std::nullopt);
    launcher.UpdateSite().Put("info.txt", kInfo);
    launcher.UpdateSite().Put("patch_0_84_0.mpq", TestArchives().tamperedPatch);

    EXPECT_EQ(launcher.Start().boxes, std::vector<std::string>{});
    const Pressed pressed = launcher.Press();
    EXPECT_EQ(pressed.downloaded, std::vector<std::string>{"download done"});
    ASSERT_FALSE(pressed.installed.empty());
    EXPECT_EQ(pressed.installed.back(), "done");
    launcher.ExpectPatchInstalled(kTamperedChanges);
    EXPECT_EQ(launcher.Setting("infotime"), "");
    EXPECT_EQ(launcher.UpdateSite().Requests(),
              (std::vector<std::string>{"/Veyrmoor/info.txt", "/Veyrmoor/patch_0_84_0.mpq"}));
  }
  {
    SCOPED_TRACE("info.txt states the patch's size and hash");
    Launcher launcher(std::nullopt);
    launcher.UpdateSite().Put("info.txt", InfoWithManifest(TestArchives().patch));
    launcher.UpdateSite().Put("patch_0_84_0.mpq", TestArchives().tamperedPatch);

    EXPECT_EQ(launcher.Start().boxes, std::vector<std::string>{});
    const Pressed pressed = launcher.Press();
    EXPECT_EQ(pressed.downloaded,
              (std::vector<std::string>{
                  "download done",
                  "download error: Class: SignatureError\r\nMessage: the SHA-256 hash of "
                  "patch_0_84_0.mpq differs from the one info.txt gives for it"}));
    EXPECT_FALSE(fs::exists(launcher.World().PatchPath()));
    EXPECT_EQ(launcher.UpdateSite().Requests(),
              (std::vector<std::string>{"/Veyrmoor/info.txt", "/Veyrmoor/patch_0_84_0.mpq"}));
  }
}

// The same signed site served over TLS: with its authority trusted every step works; with the
// system's store alone its certificate is refused, and that is a network failure.
TEST(SignedUpdate, OverHttpsOnlyATrustedCertificateIsAccepted) {
  for (const bool trusted : {true, false}) {
    SCOPED_TRACE(trusted ? "trusted" : "not trusted");
    Launcher launcher;
    Keys& keys = Keys::Get();
    TempDir siteFolder;
    fs::create_directory(siteFolder / "Veyrmoor");
    WriteFileBytes(siteFolder / "Veyrmoor/info.txt", kInfo);
    WriteFileBytes(siteFolder / "Veyrmoor/info.txt.minisig",
                   keys.Sign(kInfo, keys.Operator(), "info.txt"));
    WriteFileBytes(siteFolder / "Veyrmoor/patch_0_84_0.mpq", TestArchives().patch);
    WriteFileBytes(siteFolder / "Veyrmoor/patch_0_84_0.mpq.minisig",
                   keys.Sign(TestArchives().patch, keys.Operator(), "patch_0_84_0.mpq"));
    TlsFileServer server(siteFolder.Path(), "IP:127.0.0.1");
    platform::HttpClient client;
    if (trusted) client.SetCaFile(server.CertificateFile().string());

    const FetchResult fetched = launcher.FetchWith(client, server.Url("/Veyrmoor/info.txt"));
    const std::vector<std::string> downloaded =
        launcher.DownloadWith(client, server.Url("/Veyrmoor/patch_0_84_0.mpq"));

    if (trusted) {
      EXPECT_EQ(fetched.boxes, std::vector<std::string>{});
      EXPECT_EQ(launcher.RealmList(), "set realmlist logon.example.org");
      EXPECT_EQ(downloaded, std::vector<std::string>{"download done"});
      // The patch is there: the launcher's press installs it.
      const Pressed pressed = launcher.Press();
      EXPECT_EQ(pressed.downloaded, std::vector<std::string>{});
      ASSERT_FALSE(pressed.installed.empty());
      EXPECT_EQ(pressed.installed.back(), "done");
      launcher.ExpectPatchInstalled();
    } else {
      ASSERT_EQ(fetched.boxes.size(), 1u);
      EXPECT_TRUE(fetched.boxes[0].starts_with(kServerDataMessage + "HttpNetworkError\r\n"))
          << fetched.boxes[0];
      EXPECT_TRUE(fetched.connectionFailed);
      EXPECT_EQ(launcher.RealmList(), kOldRealmList);
      ASSERT_EQ(downloaded.size(), 2u);
      EXPECT_TRUE(downloaded[1].starts_with("download error: Class: HttpNetworkError\r\n"))
          << downloaded[1];
      launcher.ExpectNoTraceOfThePatch();
    }
  }
}

}  // namespace
