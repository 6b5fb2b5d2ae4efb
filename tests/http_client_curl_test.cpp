// ctest-labels: threaded
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/net/http.h"
#include "platform/net/rate_limit.h"
#include "support/loopback_server.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"

namespace {

using platform::HttpClient;
using platform::HttpError;
using platform::MemorySink;

// The value is the announced total for Begin, the running count for Work and 0 for End. The
// defaulted comparison lets a test check a whole sequence of events at once.
struct WorkEvent {
  enum Kind { Begin, Work, End } kind;
  std::int64_t value;
  bool operator==(const WorkEvent&) const = default;
};

// Nothing here is locked, so the tests read the record after Get has returned, when the client has
// stopped reporting.
class WorkRecorder : public platform::HttpWorkEvents {
 public:
  void WorkBegin(std::int64_t total) override { events.push_back({WorkEvent::Begin, total}); }
  void Work(std::int64_t count) override { events.push_back({WorkEvent::Work, count}); }
  void WorkEnd() override { events.push_back({WorkEvent::End, 0}); }
  // Ticks are counted apart from the events because their number depends on timing; in the list
  // they would upset exact comparisons.
  void WorkTick() override { ++ticks; }

  // The readings' shape: per reading its begin total, its last running count and whether the
  // counts rose strictly; a reading without work has last count 0.
  struct Reading {
    std::int64_t total;
    std::int64_t lastCount;
    bool ended;
  };
  // Folds the flat event list into readings: Begin opens a new one, and Work and End apply to the
  // newest. Begin 1000, Work 60, Work 100, End becomes {1000, 100, true}. The checks inside report
  // a broken order to the running test, so calling this is itself part of the test. As the last
  // count starts at 0, a Work event of 0 also counts as not rising.
  std::vector<Reading> Readings() const {
    std::vector<Reading> readings;
    for (const WorkEvent& event : events) {
      if (event.kind == WorkEvent::Begin) {
        readings.push_back({event.value, 0, false});
        continue;
      }
      EXPECT_FALSE(readings.empty() || readings.back().ended) << "event outside a reading";
      // The expectation above does not stop the function, so this keeps back() from being called
      // on an empty vector.
      if (readings.empty()) continue;
      if (event.kind == WorkEvent::End) {
        readings.back().ended = true;
      } else {
        EXPECT_GT(event.value, readings.back().lastCount) << "running total did not rise";
        readings.back().lastCount = event.value;
      }
    }
    return readings;
  }

  std::vector<WorkEvent> events;
  int ticks = 0;
};

// The outcome of one Get: the failure's type name and message, or nothing after a success.
struct Outcome {
  std::optional<std::string> typeName;
  std::string message;
};

// Turns a failure into plain values that can be compared. Exceptions that are not an HttpError
// pass through, which is why the test of a failing sink calls Get directly.
Outcome Fetch(HttpClient& client, const std::string& url, platform::HttpSink& sink) {
  try {
    client.Get(url, sink);
    return {};
  } catch (const HttpError& error) {
    return {error.TypeName(), error.what()};
  }
}

// Content-Length is taken from the body, so the response is complete by its own account, and a
// client that has read it all can tell success from a connection that broke off.
std::string WholeResponse(std::string_view statusLine, std::string_view body) {
  return ScriptedHttpServer::Response(
      statusLine, {"Content-Length: " + std::to_string(body.size()), "Connection: close"}, body);
}

TEST(HttpClient, SendsExactlyTheLaunchersRequestAndIgnoresProxySettings) {
  ScriptedHttpServer server([](const std::string&, ScriptedConnection& connection) {
    connection.Send(WholeResponse("HTTP/1.1 200 OK", "realm"));
  });
  // A proxy from the environment would be refused; the client must not go there.
  RefusingLoopbackPort proxy;
  // curl reads both variables by itself: http_proxy for http URLs and ALL_PROXY for schemes
  // without a variable of their own. Setting both closes either way to the proxy.
  ScopedEnvironment httpProxy("http_proxy", proxy.Url("/"));
  ScopedEnvironment allProxy("ALL_PROXY", proxy.Url("/"));

  HttpClient client;
  MemorySink sink;
  Outcome outcome = Fetch(client, server.Url("/Veyrmoor/info.txt"), sink);

  EXPECT_EQ(outcome.typeName, std::nullopt) << outcome.message;
  EXPECT_EQ(sink.Data(), "realm");
  // The request head is compared as one string, so a changed order, a different spelling or an
  // additional header fails here. The vector with one element also rules out a second request.
  EXPECT_EQ(server.RequestHeads(),
            std::vector<std::string>{"GET /Veyrmoor/info.txt HTTP/1.1\r\n"
                                     "Host: " +
                                     server.Host() +
                                     "\r\n"
                                     "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                     "Accept: text/html, */*\r\n"
                                     "Content-Type: text/html\r\n"
                                     "\r\n"});
}

TEST(HttpClient, StatusOutside2xxFailsWithTheStatusLineAsSentAndNothingReachesTheSink) {
  // The reason phrase is free text: it may be missing, as after 503, or worded by the server, and
  // must come through unchanged. The 3xx lines count as failures like the others.
  const std::vector<std::string> statusLines = {
      "HTTP/1.1 404 Not Found", "HTTP/1.1 404 Datei ist weg, sorry",
      "HTTP/1.1 503",           "HTTP/1.0 500 Internal Server Error",
      "HTTP/1.1 302 Found",     "HTTP/1.1 304 Not Modified",
  };
  for (const std::string& statusLine : statusLines) {
    SCOPED_TRACE(statusLine);
    ScriptedHttpServer server([&](const std::string&, ScriptedConnection& connection) {
      // Each answer carries a Location and a ten-byte body, so a client that followed the redirect
      // would show up as a second request, and one that passed the error page on would show up in
      // the sink.
      connection.Send(ScriptedHttpServer::Response(
          statusLine, {"Location: /elsewhere", "Content-Length: 10"}, "error page"));
    });
    HttpClient client;
    WorkRecorder work;
    client.SetWorkEvents(&work);
    MemorySink sink;

    Outcome outcome = Fetch(client, server.Url("/Veyrmoor/info.txt"), sink);

    EXPECT_EQ(outcome.typeName, "HttpStatusError");
    EXPECT_EQ(outcome.message, statusLine);
    EXPECT_EQ(sink.Data(), "");
    // A refused status opens no reading, so the work events stay empty even though a body was
    // announced.
    EXPECT_TRUE(work.events.empty());
    EXPECT_EQ(server.RequestHeads().size(), 1u);
  }
}

TEST(HttpClient, RedirectsAndErrorsOfARealServerAreStatusFailures) {
  struct Case {
    int status;
    std::string statusLine;
  };
  const std::vector<Case> cases = {
      {301, "HTTP/1.1 301 Moved Permanently"},
      {302, "HTTP/1.1 302 Found"},
      {404, "HTTP/1.1 404 Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statusLine);
    // Counted in the server's handler and read by the test, hence atomic; it stands before the
    // server so that it outlives the handler that refers to it.
    std::atomic<int> targetRequests{0};
    LoopbackServer server;
    server.Server().Get("/Veyrmoor/info.txt", [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_header("Location", "/Veyrmoor/moved.txt");
      res.set_content("page", "text/html");
    });
    server.Server().Get("/Veyrmoor/moved.txt",
                        [&](const httplib::Request&, httplib::Response& res) {
                          ++targetRequests;
                          res.set_content("server=moved", "text/plain");
                        });
    server.Start();
    HttpClient client;
    MemorySink sink;

    Outcome outcome = Fetch(client, server.Url("/Veyrmoor/info.txt"), sink);

    EXPECT_EQ(outcome.typeName, "HttpStatusError");
    EXPECT_EQ(outcome.message, c.statusLine);
    EXPECT_EQ(sink.Data(), "");
    // The server is stopped before the count is read, so no request can still raise it afterwards.
    server.Stop();
    EXPECT_EQ(targetRequests, 0);
  }
}

TEST(HttpClient, UnreachableHostsAreNetworkFailuresWithCurlsOwnText) {
  RefusingLoopbackPort refusing;
  struct Case {
    std::string url;
    std::string mentioned;  // the message names what could not be reached
  };
  // Two different stages fail here: the connection to a refusing port, and the lookup of a name.
  // The top-level domain .invalid is reserved and does not resolve, so the second case needs no
  // real host.
  const std::vector<Case> cases = {
      {refusing.Url("/Veyrmoor/info.txt"), std::to_string(refusing.Port())},
      {"http://veyrmoor-update.invalid/Veyrmoor/info.txt", "veyrmoor-update.invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    HttpClient client;
    WorkRecorder work;
    client.SetWorkEvents(&work);
    MemorySink sink;

    Outcome outcome = Fetch(client, c.url, sink);

    EXPECT_EQ(outcome.typeName, "HttpNetworkError");
    // Only the port or host is looked for, because the rest of the sentence is curl's and may
    // differ between its releases.
    EXPECT_NE(outcome.message.find(c.mentioned), std::string::npos) << outcome.message;
    EXPECT_TRUE(work.events.empty());
  }
}

TEST(HttpClient, EachBodyIsOneReadingWithRunningTotals) {
  // The handlers use this body and the chunks by reference, so both are declared before the
  // server. At 3145745 bytes the body needs many writes, which gives the running total something
  // to rise through.
  const std::string large(3 * 1024 * 1024 + 17, 'x');
  const std::vector<std::string> chunks = {std::string(70000, 'a'), "b", std::string(9000, 'c')};
  LoopbackServer server;
  server.Server().Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(large, "application/octet-stream");
  });
  server.Server().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](std::size_t offset, httplib::DataSink& out) {
                                       // The provider is called again after each write with the
                                       // number of bytes sent so far, and this loop turns that
                                       // offset into the next chunk's index. At 70001 it passes
                                       // 70000 and 1 and stops at index 2; at 79001 the index is 3
                                       // and the body is done. It relies on each write sending a
                                       // whole chunk, so that the offset falls on a chunk's end.
                                       std::size_t index = 0;
                                       for (std::size_t seen = 0; seen < offset; ++index) {
                                         seen += chunks[index].size();
                                       }
                                       if (index == chunks.size()) {
                                         out.done();
                                       } else {
                                         out.write(chunks[index].data(), chunks[index].size());
                                       }
                                       return true;
                                     });
  });
  server.Server().Get("/empty",
                      [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  server.Start();
  const std::string chunkedBody = chunks[0] + chunks[1] + chunks[2];

  struct Case {
    std::string path;
    std::string body;
    std::int64_t announced;
  };
  // Without a Content-Length the announced total is 0, although the chunked body then counts up to
  // 79001. The 204 answer has no body but still gives one reading, which begins and ends without
  // work.
  const std::vector<Case> cases = {
      {"/sized", large, static_cast<std::int64_t>(large.size())},
      {"/chunked", chunkedBody, 0},
      {"/empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpClient client;
    WorkRecorder work;
    client.SetWorkEvents(&work);
    MemorySink sink;

    Outcome outcome = Fetch(client, server.Url(c.path), sink);

    EXPECT_EQ(outcome.typeName, std::nullopt) << outcome.message;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of body.
    EXPECT_TRUE(sink.Data() == c.body);
    std::vector<WorkRecorder::Reading> readings = work.Readings();
    // ASSERT rather than EXPECT, because the lines below index the first reading.
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].total, c.announced);
    EXPECT_EQ(readings[0].lastCount, static_cast<std::int64_t>(c.body.size()));
    EXPECT_TRUE(readings[0].ended);
  }
}

TEST(HttpClient, ABodyThatBreaksOffEndsItsReadingAndFails) {
  struct Case {
    std::string name;
    std::string response;  // sent, then the connection closes
    std::int64_t announced;
    std::int64_t received;
  };
  // The sized body stops 900 bytes short. In the chunked one, sizes are hexadecimal: a chunk of a
  // (10) bytes arrives whole, then one of 40 (64) bytes breaks off after the 9 bytes of "only
  // part", which makes 19 received.
  const std::vector<Case> cases = {
      {"sized",
       ScriptedHttpServer::Response("HTTP/1.1 200 OK", {"Content-Length: 1000"},
                                    std::string(100, 'p')),
       1000, 100},
      {"chunked",
       ScriptedHttpServer::Response("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"},
                                    "a\r\n0123456789\r\n40\r\nonly part"),
       0, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer server(
        [&](const std::string&, ScriptedConnection& connection) { connection.Send(c.response); });
    HttpClient client;
    WorkRecorder work;
    client.SetWorkEvents(&work);
    MemorySink sink;

    Outcome outcome = Fetch(client, server.Url("/patch.mpq"), sink);

    EXPECT_EQ(outcome.typeName, "HttpNetworkError");
    EXPECT_FALSE(outcome.message.empty());
    std::vector<WorkRecorder::Reading> readings = work.Readings();
    ASSERT_EQ(readings.size(), 1u);
    // What arrived before the break is still counted, and the reading is closed although Get
    // throws. A listener can therefore rely on an end for this begin.
    EXPECT_EQ(readings[0].total, c.announced);
    EXPECT_EQ(readings[0].lastCount, c.received);
    EXPECT_TRUE(readings[0].ended);
  }
}

TEST(HttpClient, ASinkFailurePropagatesAsItselfAfterTheReadingEnds) {
  class FullDisk : public platform::HttpSink {
   public:
    // Fails on the first write, as a full disk would. The FileError must reach the caller of Get
    // with its type and text intact, not turned into an HttpError.
    void Write(const char*, std::size_t) override {
      throw platform::FileError("patches/patch_0_84_0.mpq: No space left on device");
    }
  };
  LoopbackServer server;
  server.Server().Get("/patch.mpq", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(65536, 'm'), "application/octet-stream");
  });
  server.Start();
  HttpClient client;
  WorkRecorder work;
  client.SetWorkEvents(&work);
  FullDisk sink;

  try {
    client.Get(server.Url("/patch.mpq"), sink);
    ADD_FAILURE() << "a failing sink went unnoticed";
  } catch (const platform::FileError& error) {
    EXPECT_STREQ(error.what(), "patches/patch_0_84_0.mpq: No space left on device");
  }
  // No Work event stands between the two: bytes are reported as progress only after the sink has
  // taken them, and this sink took none.
  EXPECT_EQ(work.events, (std::vector<WorkEvent>{{WorkEvent::Begin, 65536}, {WorkEvent::End, 0}}));
}

TEST(HttpClient, AbortFromAnotherThreadEndsAStalledTransferAndLaterOnes) {
  ScriptedHttpServer server([](const std::string&, ScriptedConnection& connection) {
    // Announces 1 MiB, sends 11 bytes and then keeps the connection open, so without the abort the
    // transfer would have nothing more to receive.
    connection.Send(ScriptedHttpServer::Response("HTTP/1.1 200 OK", {"Content-Length: 1048576"},
                                                 "first bytes"));
    connection.HoldUntilClientCloses();
  });
  class SignallingSink : public MemorySink {
   public:
    void Write(const char* data, std::size_t size) override {
      MemorySink::Write(data, size);
      // A promise may be fulfilled once only; a second set_value would throw. The exchange lets
      // just the first write through, however many pieces the bytes arrive in.
      if (!signalled_.exchange(true)) firstBytes.set_value();
    }
    std::promise<void> firstBytes;

   private:
    std::atomic<bool> signalled_{false};
  };
  HttpClient client;
  WorkRecorder work;
  client.SetWorkEvents(&work);
  SignallingSink sink;
  // Waiting for the sink's signal makes sure that Abort meets a transfer already in its body, not
  // one that has yet to connect.
  std::thread closer([&client, arrived = sink.firstBytes.get_future()]() mutable {
    arrived.wait();
    client.Abort();
  });

  Outcome stalled = Fetch(client, server.Url("/patch.mpq"), sink);
  closer.join();
  MemorySink laterSink;
  // An abort stays in force for the client: this second Get, with a fresh sink, fails as well. The
  // single request head checked below shows that it did not even reach the server.
  Outcome later = Fetch(client, server.Url("/patch.mpq"), laterSink);

  EXPECT_EQ(stalled.typeName, "HttpAbortedError");
  EXPECT_EQ(sink.Data(), "first bytes");
  // Read after both transfers, so finding one reading also shows that the later Get opened none.
  std::vector<WorkRecorder::Reading> readings = work.Readings();
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings[0].total, 1048576);
  EXPECT_EQ(readings[0].lastCount, 11);
  EXPECT_TRUE(readings[0].ended);
  EXPECT_EQ(later.typeName, "HttpAbortedError");
  EXPECT_EQ(server.RequestHeads().size(), 1u);
}

// A server that takes the connection and then falls silent, before its answer or in the
// middle of the body, is a network error once the silence has lasted the set time.
TEST(HttpClient, SilenceEndsTheTransferAsANetworkError) {
  // Shortens the allowed silence to one second. It is set before any client is created and stays
  // in place until the test ends.
  ScopedEnvironment stall("VEYRMOOR_STALL_SECONDS", "1");
  struct Case {
    std::string name;
    std::string sent;  // before the silence
    // Here -1 means that no body ever begins, so no reading is expected at all; 0 would mean a
    // reading of unknown length.
    std::int64_t announced;
  };
  const std::vector<Case> cases = {
      {"never answers", "", -1},
      {"stops in the body",
       ScriptedHttpServer::Response("HTTP/1.1 200 OK", {"Content-Length: 1000"},
                                    std::string(300, 'p')),
       1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer server([&](const std::string&, ScriptedConnection& connection) {
      connection.Send(c.sent);
      connection.HoldUntilClientCloses();
    });
    HttpClient client;
    WorkRecorder work;
    client.SetWorkEvents(&work);
    MemorySink sink;

    Outcome outcome = Fetch(client, server.Url("/Veyrmoor/info.txt"), sink);

    EXPECT_EQ(outcome.typeName, "HttpNetworkError");
    EXPECT_EQ(outcome.message, "The server stopped answering: nothing arrived for 1 seconds.");
    std::vector<WorkRecorder::Reading> readings = work.Readings();
    ASSERT_EQ(readings.size(), c.announced < 0 ? 0u : 1u);
    if (c.announced >= 0) {
      EXPECT_EQ(readings[0].total, c.announced);
      EXPECT_TRUE(readings[0].ended);
      // Ticks keep coming while no data does, so the listener still gets calls during the silence.
      EXPECT_GT(work.ticks, 0) << "no tick while the body stalled";
    }
  }
}

// A server that is slow but never silent (info.txt at 2 bytes a second) outlasts no deadline:
// the transfers after StartDeadline share it and fail as a network error once it has passed.
// Without one a slow body is simply waited for, as a patch on a slow line must be.
TEST(HttpClient, ADeadlineEndsATrickleThatTheStallRuleWouldWaitFor) {
  using namespace std::chrono_literals;
  // Also serves as the patch's content below, so both paths send the same response and differ only
  // in pace.
  const std::string body = "server=realm\r\nversion=0.84.0\r\n";
  ScriptedHttpServer server([&](const std::string& head, ScriptedConnection& connection) {
    const std::string response = WholeResponse("HTTP/1.1 200 OK", body);
    // info.txt at 2 bytes a second; a patch at 8 bytes every 200 ms: about 3 seconds in all.
    if (head.starts_with("GET /Veyrmoor/info.txt ")) {
      // Something arrives every second, so the transfer is not silent, but by 1500 ms only the
      // first few bytes of the status line have been sent.
      connection.Trickle(response, 2, 1000ms);
    } else {
      connection.Trickle(response, 8, 200ms);
    }
  });

  HttpClient client;
  // The time starts running here, not with the first Get, and goes on across transfers.
  client.StartDeadline(1500ms);
  MemorySink sink;
  const auto started = std::chrono::steady_clock::now();
  Outcome trickled = Fetch(client, server.Url("/Veyrmoor/info.txt"), sink);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(trickled.typeName, "HttpNetworkError");
  EXPECT_EQ(trickled.message, "The server did not send the file within 1500 ms.");
  // The lower bound leaves 100 ms of room, because the deadline was started slightly before the
  // clock was read.
  EXPECT_GE(took, 1400ms);
  EXPECT_LT(took, 10s) << "the deadline did not end the transfer";

  // The deadline is spent: the next transfer fails at once, without a request.
  const std::size_t requests = server.RequestHeads().size();
  MemorySink later;
  EXPECT_EQ(Fetch(client, server.Url("/Veyrmoor/info.txt.minisig"), later).message,
            "The server did not send the file within 1500 ms.");
  EXPECT_EQ(server.RequestHeads().size(), requests);

  // Without a deadline a slow server is waited for to the end.
  client.ClearDeadline();
  MemorySink whole;
  Outcome slow = Fetch(client, server.Url("/Veyrmoor/patch_0_84_0.mpq"), whole);
  EXPECT_EQ(slow.typeName, std::nullopt) << slow.message;
  EXPECT_EQ(whole.Data(), body);
}

// A body read into memory has a limit: an endless or huge one (100 MB as info.txt) fails as
// soon as the limit is passed, so memory stays small whatever the server sends.
TEST(HttpClient, AMemoryBodyBeyondItsLimitFailsEarly) {
  // Both paths offer 100 MiB in blocks of 64 KiB, which is exactly 1600 blocks. The test allows a
  // quarter, 25 MiB, to leave the server; a client that read to the end before failing would come
  // close to the full amount.
  constexpr std::size_t kServed = 100 * 1024 * 1024;
  static const std::string block(64 * 1024, 'i');
  std::atomic<std::size_t> provided{0};
  auto provide = [&](std::size_t offset, httplib::DataSink& out) {
    if (offset >= kServed) {
      out.done();
      return true;
    }
    // The offset is what was handed over before this call, so the counter shows how far the server
    // got. The result of write is returned so that a client that has hung up ends the sending.
    provided = offset;
    return out.write(block.data(), block.size());
  };
  LoopbackServer server;  // after what its handlers use, so that it stops first
  server.Server().Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kServed, "text/plain",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& out) {
                               return provide(offset, out);
                             });
  });
  server.Server().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", provide);
  });
  server.Start();

  for (const std::string path : {"/sized", "/chunked"}) {
    SCOPED_TRACE(path);
    // Both paths share the counter, so it starts afresh for each.
    provided = 0;
    HttpClient client;
    MemorySink sink;

    Outcome outcome = Fetch(client, server.Url(path), sink);

    // A body over the limit is reported as a network error, in contrast to a sink's own FileError,
    // which keeps its type.
    EXPECT_EQ(outcome.typeName, "HttpNetworkError");
    EXPECT_EQ(outcome.message, "The server sent a file larger than " +
                                   std::to_string(MemorySink::kDefaultLimit) +
                                   " bytes, more than this file can be.");
    EXPECT_LE(sink.Data().size(), MemorySink::kDefaultLimit);
    // What the server got rid of before the client hung up: the limit and the socket buffers.
    EXPECT_LT(provided.load(), kServed / 4);
  }
}

}  // namespace

// The player's speed limit holds a body back at its rate, in the test's own clock; a new limit
// applies to the transfer already running, and Exit is not kept waiting by it.
TEST(HttpClient, ARateLimitHoldsTheBodyBackAndItsChangesApplyAtOnce) {
  using Clock = std::chrono::steady_clock;
  const std::string body(2 * 1024 * 1024, 'p');
  LoopbackServer server;
  server.Server().Get("/patch.mpq", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  server.Start();
  constexpr std::int64_t kMiB = 1024 * 1024;

  {
    SCOPED_TRACE("1 MiB/s");
    // The client is given a pointer to the limit, so the limit is declared first and outlives it.
    platform::RateLimit limit;
    limit.SetBytesPerSecond(kMiB);
    HttpClient client;
    client.SetRateLimit(&limit);
    MemorySink sink;
    const Clock::time_point start = Clock::now();
    Outcome outcome = Fetch(client, server.Url("/patch.mpq"), sink);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(outcome.typeName, std::nullopt) << outcome.message;
    EXPECT_TRUE(sink.Data() == body);
    // 2 MiB at 1 MiB/s, less the short burst an idle line may make up: about 1.75 s.
    EXPECT_GT(seconds, 1.5);
    EXPECT_LT(seconds, 10.0);
  }
  {
    SCOPED_TRACE("lifted while the body arrives");
    platform::RateLimit limit;
    // 2 MiB at 32 KiB/s takes 64 seconds, so finishing within the 20 seconds allowed below is
    // possible only if the new limit reaches the running transfer.
    limit.SetBytesPerSecond(32 * 1024);  // a minute for the whole body
    HttpClient client;
    client.SetRateLimit(&limit);
    MemorySink sink;
    std::thread lifter([&limit] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      // A rate of 0 means no limit.
      limit.SetBytesPerSecond(0);
    });
    const Clock::time_point start = Clock::now();
    Outcome outcome = Fetch(client, server.Url("/patch.mpq"), sink);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Joined before the block ends, because the thread uses the limit by reference.
    lifter.join();
    EXPECT_EQ(outcome.typeName, std::nullopt) << outcome.message;
    EXPECT_TRUE(sink.Data() == body);
    EXPECT_LT(seconds, 20.0);
  }
  {
    SCOPED_TRACE("aborted while held back");
    platform::RateLimit limit;
    limit.SetBytesPerSecond(32 * 1024);
    HttpClient client;
    client.SetRateLimit(&limit);
    MemorySink sink;
    std::thread closer([&client] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      client.Abort();
    });
    const Clock::time_point start = Clock::now();
    Outcome outcome = Fetch(client, server.Url("/patch.mpq"), sink);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    closer.join();
    EXPECT_EQ(outcome.typeName, "HttpAbortedError");
    // After half a second at 32 KiB/s about 16 KiB have arrived, plus the short burst, far less
    // than the 1 MiB allowed. Too much data here would mean that the body was not being held back
    // when the abort came.
    EXPECT_LT(sink.Data().size(), body.size() / 2);
    EXPECT_LT(seconds, 5.0);
  }
}
