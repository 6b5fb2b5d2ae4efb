// ctest-labels: threaded
// Signed updates from a real update site on loopback: keys and signatures come from the real
// minisign tool, patches from StormLib, the registry is a store in a temporary folder. The
// steps take the key as a parameter, as the window passes them the built-in one, so these run
// whatever key this build was made with.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.h"
#include "platform/signature.h"
#include "support/install_world_storm.h"
#include "support/loopback_server.h"
#include "support/message_box_recorder.h"
#include "support/tls_file_server.h"
#include "update/download_thread.h"
#include "update/install_error_text.h"
#include "update/install_thread.h"
#include "update/server_info.h"
#include "update/worker_notifications.h"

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

const std::string kScript =
    "[file]\r\n"
    "docs\\changes.txt=%client%\\Veyrmoor Client\\changes.txt\r\n"
    "[update]\r\n"
    "open=%client%\\Veyrmoor Client\\Data\\common.mpq\r\n"
    "docs\\changes.txt=docs\\changes.txt\r\n"
    "close=\r\n"
    "[reg]\r\n"
    "SOFTWARE\\Veyrmoor\\Client=Build=1=84\r\n";

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The operator's key pair and a stranger's, made once with minisign in a folder of their own.
class Keys {
 public:
  struct Pair {
    fs::path publicFile;
    fs::path secretFile;
  };

  static Keys& Get() {
    static Keys keys;
    return keys;
  }

  const Pair& Operator() const { return operator_; }
  const Pair& Stranger() const { return stranger_; }
  platform::PublicKey OperatorKey() const {
    return platform::ParsePublicKey(ReadFileBytes(operator_.publicFile));
  }

  // The .minisig that `minisign -S` writes for these bytes; legacy: the unhashed "Ed" form.
  std::string Sign(const std::string& bytes, const Pair& pair, bool legacy = false) const {
    std::lock_guard lock(mutex_);
    const fs::path file = folder_ / "signed.bin";
    const fs::path signature = folder_ / "signed.bin.minisig";
    WriteFileBytes(file, bytes);
    fs::remove(signature);
    Run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + Quoted(pair.secretFile) +
        " -x " + Quoted(signature) + " -m " + Quoted(file));
    return ReadFileBytes(signature);
  }

 private:
  Keys() {
    Run("minisign -v");
    operator_ = MakePair("operator");
    stranger_ = MakePair("stranger");
  }
  Pair MakePair(const std::string& name) const {
    Pair pair{folder_ / (name + ".pub"), folder_ / (name + ".key")};
    Run("minisign -G -W -p " + Quoted(pair.publicFile) + " -s " + Quoted(pair.secretFile));
    return pair;
  }
  static void Run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
      throw std::runtime_error(command + " failed: the minisign tool comes with install-deps");
    }
  }

  TempDir folder_;
  Pair operator_;
  Pair stranger_;
  mutable std::mutex mutex_;
};

// The update site: serves what was put under /Veyrmoor/ and answers 404 for anything else.
class Site {
 public:
  Site() {
    server_.Server().Get(R"(/Veyrmoor/(.+))",
                         [this](const httplib::Request& request, httplib::Response& response) {
                           std::lock_guard lock(mutex_);
                           const auto file = files_.find(request.matches[1].str());
                           if (file == files_.end()) {
                             response.status = 404;
                           } else {
                             response.set_content(file->second, "application/octet-stream");
                           }
                         });
    server_.Start();
  }

  void Put(const std::string& name, const std::optional<std::string>& bytes) {
    std::lock_guard lock(mutex_);
    if (bytes) {
      files_[name] = *bytes;
    } else {
      files_.erase(name);
    }
  }
  std::string Url(const std::string& name) const { return server_.Url("/Veyrmoor/" + name); }

 private:
  std::mutex mutex_;  // before the server, so that it outlives the server's thread
  std::map<std::string, std::string> files_;
  LoopbackServer server_;
};

class RecordingWindow : public platform::NotificationTarget {
 public:
  void Send(const platform::Notification& notification) override {
    switch (notification.number) {
      case WM_DOWNLOAD_DONE:
        sent.push_back("download done");
        break;
      case WM_DOWNLOAD_ERROR:
        sent.push_back("download error: " + notification.text);
        break;
      default:
        sent.push_back(Describe(notification));
    }
  }
  std::vector<std::string> sent;
};

struct FetchResult {
  ServerInfoList info;
  bool connectionFailed = false;
  std::vector<std::string> boxes;
};

// The archives of every test: the patch, a copy of it with one byte of its documentation
// changed that is still a whole archive whose script would install the changed text, and the
// client's game archive.
struct Archives {
  std::string patch;
  std::string tamperedPatch;
  std::string common;
};

const Archives& TestArchives() {
  static const Archives archives = [] {
    TempDir folder;
    MakePatchArchive(folder / "patch.mpq", kScript, {{"docs\\changes.txt", kChanges}});
    MakeMpqArchive(folder / "common.mpq", {{"readme.txt", "the old readme"}});
    Archives made{ReadFileBytes(folder / "patch.mpq"), {}, ReadFileBytes(folder / "common.mpq")};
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

// One launcher beside a real site, with a client whose realm list and game archive exist
// already. Its steps are the window's steps, given the operator's key.
class Launcher {
 public:
  Launcher() {
    fs::create_directories(world_.LauncherFolder() / "patches");
    fs::create_directories(world_.InClient("\\Veyrmoor Client\\Data"));
    WriteFileBytes(world_.InClient("\\Veyrmoor Client\\realmlist.wtf"), kOldRealmList);
    WriteFileBytes(CommonArchive(), TestArchives().common);
  }

  Site& UpdateSite() { return site_; }
  InstallWorld& World() { return world_; }
  fs::path CommonArchive() const { return world_.InClient("\\Veyrmoor Client\\Data\\common.mpq"); }
  fs::path SignaturePath() const {
    fs::path path = world_.PatchPath();
    path += ".minisig";
    return path;
  }

  FetchResult Fetch(platform::HttpClient& client, const std::string& url) {
    MessageBoxRecorder recorder;
    FetchResult result;
    result.info.Load("version=left over from before");
    FetchServerInfo(client, url, world_.ClientPath(), result.info, result.connectionFailed, key_);
    result.boxes = recorder.Texts();
    return result;
  }
  FetchResult Fetch() {
    platform::HttpClient client;
    return Fetch(client, site_.Url("info.txt"));
  }

  std::vector<std::string> Download(platform::HttpClient& client, const std::string& url) {
    RecordingWindow window;
    TDownloadThread::Run(url, InstallWorld::kPatchFile, client, window, key_);
    return window.sent;
  }
  std::vector<std::string> Download() {
    platform::HttpClient client;
    return Download(client, site_.Url("patch_0_84_0.mpq"));
  }

  std::vector<std::string> Install() {
    RecordingWindow window;
    std::atomic<bool> stop{false};
    TInstallThread::Run({InstallWorld::kNextVersion, world_.ClientPath(), key_}, window, stop);
    return window.sent;
  }

  std::string RealmList() const {
    return ReadFileBytes(world_.InClient("\\Veyrmoor Client\\realmlist.wtf"));
  }

  // Nothing of the patch reached the client, and no file of it is left in the launcher.
  void ExpectNoTraceOfThePatch() {
    EXPECT_EQ(FileNamesIn(world_.LauncherFolder() / "patches"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(world_.InClient("\\Veyrmoor Client\\changes.txt")));
    EXPECT_EQ(ReadMpqFile(CommonArchive(), "docs\\changes.txt"), std::nullopt);
    EXPECT_FALSE(world_.KeyExists("SOFTWARE\\Veyrmoor\\Client"));
  }
  void ExpectPatchInstalled() {
    EXPECT_EQ(ReadFileBytes(world_.InClient("\\Veyrmoor Client\\changes.txt")), kChanges);
    EXPECT_EQ(ReadMpqFile(CommonArchive(), "docs\\changes.txt"), kChanges);
    EXPECT_EQ(world_.Value("SOFTWARE\\Veyrmoor\\Client", "Build"),
              (platform::RegistryValue{platform::kRegDword, {84, 0, 0, 0}}));
  }

 private:
  InstallWorld world_;
  Site site_;
  std::optional<platform::PublicKey> key_ = Keys::Get().OperatorKey();
};

const std::vector<std::string> kRefused = {"position 0", "error 6: patches\\patch_0_84_0.mpq"};
const std::vector<std::string> kPatchMissing = {
    "position 0", "error 1: File not found: patches\\patch_0_84_0.mpq"};

TEST(SignedUpdate, AGenuinelySignedSiteUpdatesTheClient) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signatures" : "prehashed signatures");
    Launcher launcher;
    Keys& keys = Keys::Get();
    const std::string patchSignature = keys.Sign(TestArchives().patch, keys.Operator(), legacy);
    launcher.UpdateSite().Put("info.txt", kInfo);
    launcher.UpdateSite().Put("info.txt.minisig", keys.Sign(kInfo, keys.Operator(), legacy));
    launcher.UpdateSite().Put("patch_0_84_0.mpq", TestArchives().patch);
    launcher.UpdateSite().Put("patch_0_84_0.mpq.minisig", patchSignature);

    const FetchResult fetched = launcher.Fetch();
    EXPECT_EQ(fetched.boxes, std::vector<std::string>{});
    EXPECT_FALSE(fetched.connectionFailed);
    EXPECT_EQ(fetched.info.Value("0.83.0"), "0.84.0");
    EXPECT_EQ(launcher.RealmList(), "set realmlist logon.example.org");

    EXPECT_EQ(launcher.Download(), std::vector<std::string>{"download done"});
    EXPECT_EQ(ReadFileBytes(launcher.World().PatchPath()), TestArchives().patch);
    EXPECT_EQ(ReadFileBytes(launcher.SignaturePath()), patchSignature);

    const std::vector<std::string> installed = launcher.Install();
    ASSERT_FALSE(installed.empty());
    EXPECT_EQ(installed.back(), "done");
    launcher.ExpectPatchInstalled();
  }
}

TEST(SignedUpdate, APatchThatDoesNotVerifyIsRefusedWithoutTrace) {
  enum class OnSite { Genuine, Tampered, Missing };
  enum class Signature { Operator, Stranger, Missing };
  struct Case {
    const char* name;
    OnSite patch;
    Signature signature;
    bool download;  // false: the patch is put into patches\ by hand, without its signature
    std::vector<std::string> downloaded;
    std::vector<std::string> installed;
  };
  const std::vector<Case> cases = {
      {"one changed byte in the patch",
       OnSite::Tampered,
       Signature::Operator,
       true,
       {"download done"},
       kRefused},
      {"signed with another key",
       OnSite::Genuine,
       Signature::Stranger,
       true,
       {"download done"},
       kRefused},
      {"no signature on the site",
       OnSite::Genuine,
       Signature::Missing,
       true,
       {"download done",
        "download error: Class: SignatureError\r\nMessage: the signature of "
        "patch_0_84_0.mpq is missing"},
       kPatchMissing},
      {"a signature but no patch on the site",
       OnSite::Missing,
       Signature::Operator,
       true,
       {"download done",
        "download error: Class: HttpStatusError\r\nMessage: HTTP/1.1 404 Not Found"},
       kPatchMissing},
      {"a patch on disk without its signature",
       OnSite::Genuine,
       Signature::Missing,
       false,
       {},
       kRefused},
  };
  Keys& keys = Keys::Get();
  const std::string genuineSignature = keys.Sign(TestArchives().patch, keys.Operator());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launcher launcher;
    const std::optional<std::string> patch =
        c.patch == OnSite::Genuine    ? std::optional(TestArchives().patch)
        : c.patch == OnSite::Tampered ? std::optional(TestArchives().tamperedPatch)
                                      : std::nullopt;
    const std::optional<std::string> signature =
        c.signature == Signature::Operator   ? std::optional(genuineSignature)
        : c.signature == Signature::Stranger ? std::optional(keys.Sign(*patch, keys.Stranger()))
                                             : std::nullopt;
    launcher.UpdateSite().Put("patch_0_84_0.mpq", patch);
    launcher.UpdateSite().Put("patch_0_84_0.mpq.minisig", signature);

    // As the window does it: the install follows the download's done, also after a failure.
    if (c.download) {
      EXPECT_EQ(launcher.Download(), c.downloaded);
    } else {
      WriteFileBytes(launcher.World().PatchPath(), *patch);
    }
    EXPECT_EQ(launcher.Install(), c.installed);
    launcher.ExpectNoTraceOfThePatch();

    // What was refused is gone, so the next press fetches the operator's patch afresh.
    launcher.UpdateSite().Put("patch_0_84_0.mpq", TestArchives().patch);
    launcher.UpdateSite().Put("patch_0_84_0.mpq.minisig", genuineSignature);
    EXPECT_EQ(launcher.Download(), std::vector<std::string>{"download done"});
    EXPECT_EQ(launcher.Install().back(), "done");
    launcher.ExpectPatchInstalled();
  }
  EXPECT_EQ(InstallErrorExplanation(6, "patches\\patch_0_84_0.mpq"),
            "Подпись патча не прошла проверку (error num: 6; \"patches\\patch_0_84_0.mpq\")");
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
      {"the server line altered", altered, keys.Sign(kInfo, keys.Operator()),
       "the signature of info.txt does not match the file"},
      {"signed with another key", kInfo, keys.Sign(kInfo, keys.Stranger()),
       "the signature of info.txt was made with another key"},
      {"no signature on the site", kInfo, std::nullopt, "the signature of info.txt is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launcher launcher;
    launcher.UpdateSite().Put("info.txt", c.served);
    launcher.UpdateSite().Put("info.txt.minisig", c.signature);

    const FetchResult fetched = launcher.Fetch();
    ASSERT_EQ(fetched.boxes.size(), 1u);
    EXPECT_TRUE(fetched.boxes[0].starts_with(kServerDataMessage +
                                             "SignatureError\r\nMessage: " + c.message))
        << fetched.boxes[0];
    EXPECT_TRUE(fetched.connectionFailed);
    EXPECT_EQ(fetched.info.Lines(), std::vector<std::string>{});
    EXPECT_EQ(launcher.RealmList(), kOldRealmList);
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
    WriteFileBytes(siteFolder / "Veyrmoor/info.txt.minisig", keys.Sign(kInfo, keys.Operator()));
    WriteFileBytes(siteFolder / "Veyrmoor/patch_0_84_0.mpq", TestArchives().patch);
    WriteFileBytes(siteFolder / "Veyrmoor/patch_0_84_0.mpq.minisig",
                   keys.Sign(TestArchives().patch, keys.Operator()));
    TlsFileServer server(siteFolder.Path(), "IP:127.0.0.1");
    platform::HttpClient client;
    if (trusted) client.SetCaFile(server.CertificateFile().string());

    const FetchResult fetched = launcher.Fetch(client, server.Url("/Veyrmoor/info.txt"));
    const std::vector<std::string> downloaded =
        launcher.Download(client, server.Url("/Veyrmoor/patch_0_84_0.mpq"));

    if (trusted) {
      EXPECT_EQ(fetched.boxes, std::vector<std::string>{});
      EXPECT_EQ(launcher.RealmList(), "set realmlist logon.example.org");
      EXPECT_EQ(downloaded, std::vector<std::string>{"download done"});
      EXPECT_EQ(launcher.Install().back(), "done");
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
