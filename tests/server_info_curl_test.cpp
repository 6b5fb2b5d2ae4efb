// ctest-labels: threaded
#include <gtest/gtest.h>
#ifndef _WIN32
#include <stdlib.h>
#include <sys/resource.h>
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/net/http.h"
#include "support/loopback_server.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "update/site/info_expiry.h"
#include "update/site/server_info.h"

using namespace update;

namespace {

namespace fs = std::filesystem;

// The line end makes these bytes differ from a freshly written value, which carries none, so the
// tests can tell an untouched realm list from a rewritten one.
const std::string kOldRealmList = "set realmlist old.example.org\r\n";

// A client folder in a fresh temporary folder, with the game's subfolder and an old realm
// list in it.
class ClientFolder {
 public:
  // create_directory makes a single level, so the temporary root must already exist, and the game
  // folder is made before the file that goes into it.
  ClientFolder() {
    fs::create_directory(GameFolder());
    WriteFileBytes(RealmList(), kOldRealmList);
  }

  // This is the root above the game folder, not the game folder itself. The tests hand it to the
  // fetch and then look for the result under "Veyrmoor Client".
  std::string Path() const { return LauncherPathText(root_.Path()); }
  fs::path GameFolder() const { return root_ / "Veyrmoor Client"; }
  fs::path RealmList() const { return GameFolder() / "realmlist.wtf"; }

 private:
  TempDir root_;
};

// The update site: info.txt answered by the test, and a page that a followed redirect would
// reach.
class UpdateSite {
 public:
  // Both routes are registered before Start, so no request can arrive ahead of its handler. The
  // handler keeps its own copy of `info`, because the parameter is gone once the constructor
  // returns.
  explicit UpdateSite(std::function<void(httplib::Response&)> info) {
    server_.Server().Get("/Veyrmoor/info.txt",
                         [info](const httplib::Request&, httplib::Response& res) { info(res); });
    server_.Server().Get(
        "/Veyrmoor/moved.txt", [this](const httplib::Request&, httplib::Response& res) {
          // Counted so a test can show that the redirect was not followed. The page also carries a
          // server line, so following it would be able to spoil the realm list as well.
          ++redirectTargetRequests_;
          res.set_content("server=set realmlist elsewhere.example.org", "text/plain");
        });
    server_.Start();
  }
  std::string InfoUrl() const { return server_.Url("/Veyrmoor/info.txt"); }
  int RedirectTargetRequests() const { return redirectTargetRequests_; }

 private:
  std::atomic<int> redirectTargetRequests_{0};  // outlives the server's thread
  // Declared after the counter and therefore destroyed before it, since a handler of this server
  // increments that counter through `this`.
  LoopbackServer server_;
};

// The text is captured by value, because the handler runs long after this call has returned.
std::function<void(httplib::Response&)> Serve(std::string body) {
  return [body](httplib::Response& res) { res.set_content(body, "text/plain"); };
}

// The Location header goes out with each status, error or redirect, so a client that acted on it
// would show up in the count of redirect target requests.
std::function<void(httplib::Response&)> Answer(int status) {
  return [status](httplib::Response& res) {
    res.status = status;
    res.set_header("Location", "/Veyrmoor/moved.txt");
    res.set_content("<html>not here</html>", "text/html");
  };
}

// A new client for each call keeps connections and settings of one case from reaching the next.
FetchedServerInfo Fetch(const std::string& url, const std::string& clientPath) {
  platform::HttpClient IdHttp;
  return FetchServerInfo(IdHttp, url, clientPath, std::nullopt);
}

// A body without a server line is no failure: the fetch succeeds and the file keeps its old bytes.
// Where there is one, the file holds the value alone, without the line end that followed it in the
// body.
TEST(FetchServerInfo, WritesExactlyTheServerValueAsTheRealmList) {
  struct Case {
    std::string name;
    std::string body;
    std::string realmList;
  };
  // The raw bytes case covers a name in capitals, a double space, a second equals sign, trailing
  // blanks and bytes that are not valid UTF-8. None of them may be trimmed or converted on the way
  // to the file.
  const std::vector<Case> cases = {
      {"usual", "version=0.85.0\r\nserver=set realmlist logon.example.org\r\n0.83.0=0.84.0\r\n",
       "set realmlist logon.example.org"},
      {"raw bytes kept", "SERVER=set realmlist  a=b \t\xC0\xFF", "set realmlist  a=b \t\xC0\xFF"},
      // Not the operator's file (a captive portal's page): the working realm list stays.
      {"no server line", "version=0.85.0", kOldRealmList},
      {"empty body", "", kOldRealmList},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientFolder client;
    UpdateSite site(Serve(c.body));

    FetchedServerInfo result = Fetch(site.InfoUrl(), client.Path());

    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_EQ(ReadFileBytes(client.RealmList()), c.realmList);
    // Parsed by the same class the fetch returns, so this checks that the body arrives whole, not
    // that the parsing rules are right.
    ServerInfoList expected;
    expected.Load(c.body);
    EXPECT_EQ(result.info.Lines(), expected.Lines());
    // A temporary file left beside the realm list would appear here as a second name.
    EXPECT_EQ(FileNamesIn(client.GameFolder()), std::vector<std::string>{"realmlist.wtf"});
  }
}

TEST(FetchServerInfo, AFailedFetchIsReportedAndLeavesTheRealmListAlone) {
  // Stays alive for the whole test, as one of the cases holds an address taken from it.
  RefusingLoopbackPort refusing;
  struct Case {
    std::string name;
    std::optional<int> status;  // answered by the update site; else fetched from url
    std::string url;
    std::string typeName;
    std::string message;  // the status line; empty: a network error's own text
    bool unreachable;     // an outage rather than an answer the launcher refuses
  };
  // Server errors (500, 503) count as an outage just like a refused connection or an unknown host,
  // while 404 and the redirects are answers from a working site. A redirect is reported with its
  // own status line.
  const std::vector<Case> cases = {
      {"not found", 404, "", "HttpStatusError", "HTTP/1.1 404 Not Found", false},
      {"moved", 301, "", "HttpStatusError", "HTTP/1.1 301 Moved Permanently", false},
      {"found elsewhere", 302, "", "HttpStatusError", "HTTP/1.1 302 Found", false},
      {"unavailable", 503, "", "HttpStatusError", "HTTP/1.1 503 Service Unavailable", true},
      {"failing", 500, "", "HttpStatusError", "HTTP/1.1 500 Internal Server Error", true},
      {"refused", std::nullopt, refusing.Url("/Veyrmoor/info.txt"), "HttpNetworkError", "", true},
      {"unknown host", std::nullopt, "http://veyrmoor-update.invalid/Veyrmoor/info.txt",
       "HttpNetworkError", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientFolder client;
    // The site is started for the network error cases too, but there the address leads elsewhere
    // and the fallback status 200 is not requested.
    UpdateSite site(Answer(c.status.value_or(200)));

    FetchedServerInfo result = Fetch(c.status ? site.InfoUrl() : c.url, client.Path());

    // An assertion, because the lines below dereference the failure.
    ASSERT_NE(result.failure, std::nullopt);
    EXPECT_EQ(result.failure->typeName, c.typeName);
    EXPECT_EQ(result.failure->siteUnreachable, c.unreachable);
    EXPECT_FALSE(result.failure->expired);
    if (c.status) {
      EXPECT_EQ(result.failure->message, c.message);  // the status line and nothing after it
    } else {
      EXPECT_NE(result.failure->message, "") << "network error without its text";
    }
    // The error page would parse to one line even without an equals sign, so an empty list shows
    // that its text was not loaded.
    EXPECT_TRUE(result.info.Lines().empty());
    EXPECT_EQ(result.info.Value("version"), "");
    EXPECT_EQ(ReadFileBytes(client.RealmList()), kOldRealmList);
    EXPECT_EQ(FileNamesIn(client.GameFolder()), std::vector<std::string>{"realmlist.wtf"});
    EXPECT_EQ(site.RedirectTargetRequests(), 0);
  }
}

// A genuine info.txt that has run out is no info.txt: an old copy served on must not hold
// players at its version for ever. A clock up to a day ahead is forgiven.
TEST(FetchServerInfo, AnInfoTxtPastItsExpiryIsRefusedAndTheRealmListKept) {
  // Read once in whole seconds, so the cases below share one reference time. Their distances from
  // the one-day limit are hours or more, which a slow run cannot use up.
  const auto now =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  struct Case {
    std::string name;
    std::string expires;  // the line's value; empty: no line
    bool refused;
  };
  // An expiry that cannot be read is refused like one that has passed, unlike a missing line. The
  // local time lies far in the future and fails only for want of the closing "Z".
  const std::vector<Case> cases = {
      {"no line", "", false},
      {"a month on", ExpiresText(now + 30 * 86400), false},
      {"an hour ago, within a wrong clock's day", ExpiresText(now - 3600), false},
      {"two days ago", ExpiresText(now - 2 * 86400), true},
      {"long ago", "2020-01-01T00:00:00Z", true},
      {"not a time", "soon", true},
      {"a local time", "2099-01-01T00:00:00", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientFolder client;
    // The server line stands ahead of the expiry, so a refused case also shows that the realm list
    // is not written before the expiry has been judged.
    const std::string body = "version=0.85.0\r\nserver=set realmlist logon.example.org\r\n" +
                             (c.expires.empty() ? "" : "expires=" + c.expires + "\r\n");
    UpdateSite site(Serve(body));
    FetchedServerInfo result = Fetch(site.InfoUrl(), client.Path());
    EXPECT_EQ(result.failure.has_value(), c.refused);
    if (c.refused) {
      EXPECT_EQ(result.failure->typeName, "ExpiredError");
      EXPECT_TRUE(result.failure->expired);
      EXPECT_TRUE(result.info.Lines().empty());
      EXPECT_EQ(result.body, "");
      EXPECT_EQ(ReadFileBytes(client.RealmList()), kOldRealmList);
    } else {
      EXPECT_EQ(result.body, body);
      EXPECT_EQ(ReadFileBytes(client.RealmList()), "set realmlist logon.example.org");
    }
  }
}

#ifndef _WIN32  // a file size limit of the process stands for the full disk
// Lets writes beyond `bytes` fail as on a full disk (EFBIG instead of ENOSPC), also for root,
// who ignores permissions.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // The default action of SIGXFSZ ends the process. It has to be ignored before the limit drops,
    // so that an oversized write returns an error instead.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    // Only the soft limit is changed. The hard limit stays as it was, which lets an unprivileged
    // process raise the soft one again.
    rlimit limited = previous_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  // Undone in reverse order: the limit goes up before the signal regains its old handling.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = SIG_DFL;
};
#else
// Does nothing, but lets the optional and the `emplace(8)` in the test below compile where the
// disk full case is left out.
struct FileSizeLimit {
  explicit FileSizeLimit(int) {}
};
#endif

TEST(FetchServerInfo, ARealmListThatCannotBeWrittenIsReportedButTheLookupsWork) {
  const std::string body = "server=set realmlist logon.example.org\nversion=0.85.0\n";
  UpdateSite site(Serve(body));
  enum class Fault { FolderMissing, RealmListIsAFolder, DiskFull };
  struct Case {
    std::string name;
    Fault fault;
  };
  const std::vector<Case> cases = {
      {"game folder missing", Fault::FolderMissing},
      {"realm list is a folder", Fault::RealmListIsAFolder},
#ifndef _WIN32
      {"disk full", Fault::DiskFull},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientFolder client;
    std::string clientPath = client.Path();
    std::optional<FileSizeLimit> limit;
    switch (c.fault) {
      case Fault::FolderMissing:
        // Nothing exists at this path, so the game folder under it is missing too, while the
        // prepared client stays as a witness that must not change.
        clientPath += "/not installed";
        break;
      case Fault::RealmListIsAFolder:
        // The file has to go first, since a folder cannot be created over it.
        fs::remove(client.RealmList());
        fs::create_directory(client.RealmList());
        break;
      case Fault::DiskFull:
        // The value to write is 31 bytes long, so it cannot fit within 8.
        limit.emplace(8);
        break;
    }
    // Taken after the fault is set up, so the comparison later sees only what the fetch changed.
    const std::vector<std::string> namesBefore = FileNamesIn(client.GameFolder());

    FetchedServerInfo result = Fetch(site.InfoUrl(), clientPath);
    // The limit holds for the whole process, so it is lifted before the checks, whose output may
    // itself go to a file.
    limit.reset();

    ASSERT_NE(result.failure, std::nullopt);
    EXPECT_EQ(result.failure->typeName, "FileError");
    EXPECT_NE(result.failure->message.find("realmlist.wtf"), std::string::npos)
        << result.failure->message;
    // Unlike a failed download, a failed write leaves the parsed lines usable beside the reported
    // failure.
    EXPECT_EQ(result.info.Value("version"), "0.85.0");
    EXPECT_EQ(result.info.Value("server"), "set realmlist logon.example.org");
    EXPECT_EQ(FileNamesIn(client.GameFolder()), namesBefore) << "a temporary file was left behind";
    if (fs::is_regular_file(client.RealmList())) {
      EXPECT_EQ(ReadFileBytes(client.RealmList()), kOldRealmList);
    }
  }
}

}  // namespace
