// ctest-labels: registry
// An operator moving to a new key ships a veyrmoor.conf with both keys: every file signed with
// either of them is then taken, and one signed with any other key still is not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/net/http.h"
#include "support/minisign_posix.h"
#include "support/recording_target.h"
#include "support/temp_dir.h"
#include "support/update_site.h"
#include "update/download/download_thread.h"
#include "update/settings/launcher_config.h"
#include "update/site/server_info.h"
#include "update/workers/worker_notifications.h"

using namespace update;

namespace {

namespace fs = std::filesystem;

// Fixture with three working key pairs, of which only "old" and "new" are written to
// veyrmoor.conf. "stranger" makes well-formed signatures too, so its refusal can only come from
// the key not being listed.
class TwoKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"old", "new", "stranger"}) {
      // The pairs come first because KeyLine below reads their public files while the
      // configuration is put together.
      pairs_[name] = MakeMinisignKeys(keys_.Path(), name);
    }
    fs::create_directories(client_ / "Veyrmoor Client");
    fs::create_directory(program_ / "patches");
    WriteFileBytes(program_ / "veyrmoor.conf", "site=http://" + site_.Host() +
                                                   "/Veyrmoor/\r\npublic_key=" + KeyLine("old") +
                                                   "\r\npublic_key=" + KeyLine("new") + "\r\n");
  }

  // Returns the second line of a public key file: from just after the first line feed up to the
  // next one. If the last line has no line feed, substr runs to the end of the text. An unknown
  // name throws from at().
  std::string KeyLine(const std::string& name) {
    const std::string pub = ReadFileBytes(pairs_.at(name).publicFile);
    const std::size_t start = pub.find('\n') + 1;
    return pub.substr(start, pub.find('\n', start) - start);
  }
  std::string Sign(const std::string& bytes, const std::string& key, const std::string& name) {
    return MinisignBytes(bytes, pairs_.at(key), keys_.Path(), name);
  }

  // Members are destroyed in reverse order, so the site server goes before the folders, and the
  // test registry goes last.
  TempRegistry registry_;
  TempDir keys_, program_, client_;
  std::map<std::string, MinisignKeys> pairs_;
  UpdateSiteServer site_;
};

TEST_F(TwoKeysTest, InfoAndPatchesSignedWithEitherKeyAreTaken) {
  const UpdateConfig config = LoadLauncherConfig(program_.Path(), BuiltInConfig());
  // Two keys, not three: those in the file replace the built-in one.
  ASSERT_EQ(config.keys.All().size(), 2u);
  struct Case {
    std::string signer;
    bool taken;
  };
  for (const Case& c : {Case{"old", true}, Case{"new", true}, Case{"stranger", false}}) {
    SCOPED_TRACE(c.signer);
    // The signer's name makes the bytes differ in each round, so a signature left from an earlier
    // round cannot fit.
    const std::string info = "server=set realmlist " + c.signer + "\r\nversion=0.84.0\r\n";
    site_.Put("info.txt", info);
    site_.Put("info.txt.minisig", Sign(info, c.signer, "info.txt"));
    platform::HttpClient client;
    const FetchedServerInfo fetched = FetchServerInfo(client, config.site.Url() + "info.txt",
                                                      client_.Path().string(), config.keys);
    EXPECT_EQ(fetched.failure.has_value(), !c.taken);
    EXPECT_EQ(fetched.info.Value("version"), c.taken ? "0.84.0" : "");
    if (fetched.failure) {
      EXPECT_NE(fetched.failure->message.find("was made with another key"), std::string::npos)
          << fetched.failure->message;
    }

    // A patch without size and hash lines needs its own signature, by either key as well.
    const std::string patch = "patch bytes signed by " + c.signer;
    site_.Put("patch_0_84_0.mpq", patch);
    site_.Put("patch_0_84_0.mpq.minisig", Sign(patch, c.signer, "patch_0_84_0.mpq"));
    const fs::path patchFile = program_ / "patches" / "patch_0_84_0.mpq";
    // Without this, the patch taken in the "new" round would still be there when the "stranger"
    // round expects none.
    fs::remove(patchFile);
    RecordingTarget window;
    TDownloadThread::Run({config.site.Url() + "patch_0_84_0.mpq", patchFile.string(), config.keys},
                         client, window);
    EXPECT_EQ(fs::exists(patchFile), c.taken) << window.LastText();
    // The last notification decides, because a failed download can report done first and its error
    // after that.
    EXPECT_EQ(window.Numbers().back(),
              c.taken ? unsigned{WM_DOWNLOAD_DONE} : unsigned{WM_DOWNLOAD_ERROR});
  }
}

}  // namespace
