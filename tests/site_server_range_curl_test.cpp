// veyrmoor-site serves ranges as the operator's web server does, so that the launcher can
// continue a download that broke off against the demo site too; it serves nothing outside its
// folder, and a few slow connections do not keep others out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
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
    return "http://127.0.0.1:" + std::to_string(Port()) + "/Veyrmoor/" + name;
  }
  int Port() const { return std::stoi(ReadFileBytes(portFile_)); }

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

// The status the site answers for `name` (200 with its body, or the failure's status).
std::pair<long, std::string> Fetch(const SiteServer& site, const std::string& name) {
  platform::HttpClient client;
  platform::MemorySink body;
  try {
    client.Get(site.Url(name), body);
    return {200, body.Data()};
  } catch (const platform::HttpError& error) {
    return {error.Status(), error.what()};
  }
}

TEST(SiteServer, ServesNothingOutsideItsFolder) {
  TempDir root;
  const fs::path site = root / "site";
  fs::create_directories(site / "pictures");
  fs::create_directories(root / "elsewhere");
  WriteFileBytes(site / "News.html", "news");
  WriteFileBytes(root / "secret.txt", "the operator's secret");
  WriteFileBytes(root / "elsewhere" / "key.txt", "another secret");
  fs::create_symlink(site / "News.html", site / "latest.html");
  fs::create_symlink(root / "secret.txt", site / "secret.txt");
  fs::create_directory_symlink(root / "elsewhere", site / "pictures" / "more");
  SiteServer server(site);

  const std::vector<std::tuple<std::string, long, std::string>> cases = {
      {"News.html", 200, "news"},
      {"latest.html", 200, "news"},  // a link that stays inside the folder
      {"secret.txt", 404, ""},
      {"pictures/more/key.txt", 404, ""},
      {"News.html%00.png", 400, ""},
      {"%2e%2e/secret.txt", 404, ""},
  };
  for (const auto& [name, status, body] : cases) {
    SCOPED_TRACE(name);
    const auto [got, text] = Fetch(server, name);
    EXPECT_EQ(got, status) << text;
    if (status == 200) {
      EXPECT_EQ(text, body);
    }
  }
}

// Connections that send their request a byte now and then hold a worker each until the request
// deadline cuts them off. Sixteen of them (twice the library's own pool) must not delay a
// player's request at all; more than the server has workers may delay it until the deadline,
// but not keep it out.
TEST(SiteServer, SlowConnectionsDoNotKeepOthersOut) {
  struct Case {
    int connections;
    std::chrono::seconds answeredWithin;
  };
  for (const Case& test : {Case{16, 5s}, Case{70, 25s}}) {
    SCOPED_TRACE(test.connections);
    TempDir root;
    fs::create_directory(root / "site");
    WriteFileBytes(root / "site" / "info.txt", "version=0.84.0");
    SiteServer site(root / "site");
    std::vector<int> slow;
    for (int i = 0; i < test.connections; ++i) {
      const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(site.Port()));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      const std::string start = "GET /Veyrmoor/info.txt HTTP/1.1\r\nX-Slow: ";
      ASSERT_GT(::send(socket, start.data(), start.size(), MSG_NOSIGNAL), 0);
      slow.push_back(socket);
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
      while (!done) {
        for (int socket : slow) ::send(socket, "x", 1, MSG_NOSIGNAL);
        for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(100ms);
      }
    });
    std::this_thread::sleep_for(500ms);  // every slow connection has been taken by now

    platform::HttpClient client;
    client.StartDeadline(test.answeredWithin);
    platform::MemorySink body;
    std::string failure;
    try {
      client.Get(site.Url("info.txt"), body);
    } catch (const platform::HttpError& error) {
      failure = error.what();
    }
    done = true;
    trickle.join();
    for (int socket : slow) ::close(socket);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(body.Data(), "version=0.84.0");
  }
}

}  // namespace
