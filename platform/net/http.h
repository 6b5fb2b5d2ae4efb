#pragma once
// The HTTP client (libcurl beneath): one HTTP/1.1 GET whose body streams into a sink, with
// the launcher's fixed headers, no proxy and no redirects followed. A transfer that cannot
// connect within 30 seconds, or that receives nothing for 60 seconds, fails as a network
// error instead of waiting for ever; VEYRMOOR_STALL_SECONDS in the environment, or
// SetStallSeconds, sets the 60. A client may also set a deadline for each whole transfer
// (StartDeadline).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

// The type names of the client's own failures, as the player sees them.
namespace HttpErrorTypes {
inline constexpr const char* kStatus = "HttpStatusError";    // a status outside 2xx
inline constexpr const char* kNetwork = "HttpNetworkError";  // name, connection, TLS, broken
                                                             // or oversized body, silence
inline constexpr const char* kAborted = "HttpAbortedError";  // Abort() was called
}  // namespace HttpErrorTypes

// A failed transfer. TypeName() is what the player sees after "Type: " / "Class: ".
// A status outside 2xx gives the status line exactly as the server sent it as the message,
// and its number as Status(); every other failure has Status() 0.
class HttpError : public std::runtime_error {
 public:
  HttpError(std::string typeName, const std::string& message, long status = 0)
      : std::runtime_error(message), typeName_(std::move(typeName)), status_(status) {}
  const std::string& TypeName() const { return typeName_; }
  long Status() const { return status_; }

 private:
  std::string typeName_;
  long status_;
};

// What a 2xx response says about the body that follows, known before its first byte.
struct HttpResponseHead {
  long status = 0;
  // Where the body starts within the whole file: 0, or for a 206 the start its Content-Range
  // names (-1 when a 206 names none the client can read).
  std::int64_t offset = 0;
  // The whole file's length: a 206's Content-Range total, else the Content-Length; -1 unknown.
  std::int64_t total = -1;
  // What names this version of the file for a later If-Range: the ETag when it is a strong
  // one, else Last-Modified, else empty (the file cannot be resumed safely).
  std::string validator;
};

// Where a body goes. Start is called once per body, before its first byte; Write may throw
// (a full disk, a body too large); the transfer then ends with that error.
class HttpSink {
 public:
  virtual ~HttpSink() = default;
  virtual void Start(const HttpResponseHead&) {}
  virtual void Write(const char* data, std::size_t size) = 0;
};

// A body kept in memory. Only small files of the site are read this way, so a body beyond the
// limit is a broken or hostile server: the transfer fails as soon as the limit is passed (or
// at once when the announced length passes it), and memory stays small.
class MemorySink : public HttpSink {
 public:
  // The limit for info.txt and the site's other small texts.
  static constexpr std::size_t kDefaultLimit = 8 * 1024 * 1024;

  explicit MemorySink(std::size_t limit = kDefaultLimit) : limit_(limit) {}
  void Start(const HttpResponseHead& head) override;
  void Write(const char* data, std::size_t size) override;
  const std::string& Data() const { return data_; }

 private:
  [[noreturn]] void ThrowTooLarge() const;

  std::size_t limit_;
  std::string data_;
};

// Work events, raised on the thread that runs Get: one reading per response body. A body
// that continues a file (a 206) reads as the whole file: the total is the file's length and
// the counts include the part that was already there.
class HttpWorkEvents {
 public:
  virtual ~HttpWorkEvents() = default;
  virtual void WorkBegin(std::int64_t total) = 0;  // announced length, or 0
  virtual void Work(std::int64_t count) = 0;       // running total since WorkBegin
  virtual void WorkEnd() = 0;                      // also when the body breaks off
  // Raised now and then during a reading, at least about once a second also while nothing
  // arrives, so that a receiver that holds a count back can let it go in time.
  virtual void WorkTick() {}
};

// Asks for the rest of a file of which the first `offset` bytes are already there, on
// condition that the server's copy is still the one `validator` named (If-Range): a server
// whose copy changed answers 200 with the whole new file. An empty validator asks for the rest
// without a condition: only for a file whose whole is checked by its hash afterwards.
struct HttpResumeRequest {
  std::int64_t offset = 0;
  std::string validator;
};

class HttpTransferLog;
class RateLimit;

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void SetWorkEvents(HttpWorkEvents* events) { events_ = events; }
  HttpWorkEvents* WorkEvents() const { return events_; }
  // The silence after which a transfer fails; 0: VEYRMOOR_STALL_SECONDS, else 60 seconds.
  void SetStallSeconds(long seconds) { stallSeconds_ = seconds > 0 ? seconds : 0; }
  // Certificate authorities for https; empty: the system's store.
  void SetCaFile(std::string path) { caFile_ = std::move(path); }
  // From now on, every transfer must end within `budget` from now, connecting included: the
  // transfers that follow share it. Past it a transfer fails as a network error, however
  // steadily bytes still arrive. Without one (the start, or after ClearDeadline) only the
  // stall rule holds, for patches that may take hours on a slow line.
  void StartDeadline(std::chrono::milliseconds budget);
  void ClearDeadline() { budget_ = std::chrono::milliseconds{0}; }
  // Bodies received from now on pass through `limit` (none: as fast as the line goes). It must
  // outlive the client's transfers.
  void SetRateLimit(RateLimit* limit) { rateLimit_ = limit; }

  // GETs url into sink. Returns on a complete 2xx body; throws HttpError otherwise, or the
  // sink's own exception.
  void Get(const std::string& url, HttpSink& sink);
  // The same with Range and If-Range added to the launcher's headers.
  void Get(const std::string& url, HttpSink& sink, const HttpResumeRequest& resume);

  // From any thread: a running or later Get fails promptly with an aborted error.
  void Abort() { aborted_ = true; }
  bool Aborted() const { return aborted_; }

 private:
  void Logged(const std::string& url, HttpSink& sink, const HttpResumeRequest* resume);
  void Perform(const std::string& url, HttpSink& sink, const HttpResumeRequest* resume,
               HttpTransferLog& log);

  HttpWorkEvents* events_ = nullptr;
  std::string caFile_;
  std::atomic<long> stallSeconds_{0};
  std::chrono::milliseconds budget_{0};  // zero: no deadline
  std::chrono::steady_clock::time_point deadline_;
  std::atomic<bool> aborted_{false};
  RateLimit* rateLimit_ = nullptr;
};

}  // namespace platform
