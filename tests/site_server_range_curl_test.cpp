// veyrmoor-site serves ranges as the operator's web server does, so that the launcher can
// continue a download that broke off against the demo site too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/http.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The site server on a port of its own, stopped with the object.
class SiteServer {
 public:
  explicit SiteServer(const fs::path& folder) : portFile_(folder.parent_path() / "site.port") {
    const std::string program = (fs::path(VEYRMOOR_BINARY_DIR) / "tools/veyrmoor-site").string();
    const std::vector<std::string> argv = {program,       "--port",           "0",
                                           "--port-file", portFile_.string(), folder.string()};
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    for (int i = 0; i < 200 && !fs::exists(portFile_); ++i) std::this_thread::sleep_for(50ms);
  }
  ~SiteServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string Url(const std::string& name) const {
    const std::string port = ReadFileBytes(portFile_);
    return "http://127.0.0.1:" + port.substr(0, port.find('\n')) + "/Veyrmoor/" + name;
  }

 private:
  fs::path portFile_;
  pid_t pid_ = -1;
};

class HeadAndBody : public platform::HttpSink {
 public:
  void Start(const platform::HttpResponseHead& value) override { head = value; }
  void Write(const char* data, std::size_t size) override { body.append(data, size); }
  platform::HttpResponseHead head;
  std::string body;
};

TEST(SiteServer, ServesRangesWithIfRange) {
  TempDir root;
  fs::create_directory(root / "site");
  const std::string patch = RandomBytes(300 * 1024 + 11, 9);
  WriteFileBytes(root / "site" / "patch_0_84_0.mpq", patch);
  SiteServer site(root / "site");
  const std::string url = site.Url("patch_0_84_0.mpq");
  const std::int64_t size = static_cast<std::int64_t>(patch.size());
  const std::int64_t cut = size * 6 / 10;
  platform::HttpClient client;

  HeadAndBody whole;
  client.Get(url, whole);
  ASSERT_EQ(whole.head.status, 200);
  EXPECT_EQ(whole.head.total, size);
  EXPECT_FALSE(whole.head.validator.empty());
  EXPECT_TRUE(whole.body == patch);

  HeadAndBody rest;
  client.Get(url, rest, {cut, whole.head.validator});
  EXPECT_EQ(rest.head.status, 206);
  EXPECT_EQ(rest.head.offset, cut);
  EXPECT_EQ(rest.head.total, size);
  EXPECT_TRUE(rest.body == patch.substr(cut));

  HeadAndBody changed;
  client.Get(url, changed, {cut, "\"another version\""});
  EXPECT_EQ(changed.head.status, 200);
  EXPECT_TRUE(changed.body == patch);

  HeadAndBody beyond;
  try {
    client.Get(url, beyond, {size + 10, whole.head.validator});
    ADD_FAILURE() << "a range past the end was answered";
  } catch (const platform::HttpError& error) {
    EXPECT_EQ(error.Status(), 416);
  }
}

}  // namespace
