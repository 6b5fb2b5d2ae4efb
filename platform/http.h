#pragma once
// The HTTP client (libcurl beneath): one HTTP/1.1 GET whose body streams into a sink, with
// the launcher's fixed headers, no proxy, no redirects followed and no read time-out.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

// The type names of the client's own failures, as the player sees them.
namespace HttpErrorTypes {
inline constexpr const char* kStatus = "HttpStatusError";    // a status outside 2xx
inline constexpr const char* kNetwork = "HttpNetworkError";  // name, connection, TLS, broken body
inline constexpr const char* kAborted = "HttpAbortedError";  // Abort() was called
}  // namespace HttpErrorTypes

// A failed transfer. TypeName() is what the player sees after "Type: " / "Class: ".
// A status outside 2xx gives the status line exactly as the server sent it as the message.
class HttpError : public std::runtime_error {
 public:
  HttpError(std::string typeName, const std::string& message)
      : std::runtime_error(message), typeName_(std::move(typeName)) {}
  const std::string& TypeName() const { return typeName_; }

 private:
  std::string typeName_;
};

// Where a body goes. Write may throw (a full disk); the transfer then ends with that error.
class HttpSink {
 public:
  virtual ~HttpSink() = default;
  virtual void Write(const char* data, std::size_t size) = 0;
};

class MemorySink : public HttpSink {
 public:
  void Write(const char* data, std::size_t size) override { data_.append(data, size); }
  const std::string& Data() const { return data_; }

 private:
  std::string data_;
};

// Work events, raised on the thread that runs Get: one reading per response body.
class HttpWorkEvents {
 public:
  virtual ~HttpWorkEvents() = default;
  virtual void WorkBegin(std::int64_t total) = 0;  // announced length, or 0
  virtual void Work(std::int64_t count) = 0;       // running total since WorkBegin
  virtual void WorkEnd() = 0;                      // also when the body breaks off
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void SetWorkEvents(HttpWorkEvents* events) { events_ = events; }
  // Certificate authorities for https; empty: the system's store.
  void SetCaFile(std::string path) { caFile_ = std::move(path); }

  // GETs url into sink. Returns on a complete 2xx body; throws HttpError otherwise, or the
  // sink's own exception.
  void Get(const std::string& url, HttpSink& sink);

  // From any thread: a running or later Get fails promptly with an aborted error.
  void Abort() { aborted_ = true; }
  bool Aborted() const { return aborted_; }

 private:
  HttpWorkEvents* events_ = nullptr;
  std::string caFile_;
  std::atomic<bool> aborted_{false};
};

}  // namespace platform
