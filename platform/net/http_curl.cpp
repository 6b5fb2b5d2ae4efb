// The HTTP client on libcurl's easy interface: one handle per transfer, nothing shared
// between transfers but the library's global state.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/net/http.h"
#include "platform/net/http_transfer_log.h"
#include "platform/net/rate_limit.h"
#include "platform/text/error_type_name.h"

namespace platform {
namespace {

// Exactly these, besides Host: update sites and their log filters are set up for the requests
// the launcher has always sent, so curl's own Accept is replaced and nothing is added.
constexpr const char* kRequestHeaders[] = {
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)",
    "Accept: text/html, */*",
    "Content-Type: text/html",
};

void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A throw leaves the flag unset, so the next transfer tries again.
    if (CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
      throw HttpError(HttpErrorTypes::kNetwork, curl_easy_strerror(code));
    }
  });
}

struct EasyHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

bool IsSuccess(long status) { return status >= 200 && status <= 299; }

// A patch on a slow line may take hours, so there is no time-out for the whole transfer; but
// a server that sends nothing at all for this long has stopped answering.
constexpr long kStallSeconds = 60;
constexpr long kConnectSeconds = 30;

// VEYRMOOR_STALL_SECONDS shortens (or lengthens) the silence a transfer waits out, so tests of
// a stalled server need not wait a whole minute.
long StallSeconds() {
  const char* setting = std::getenv("VEYRMOOR_STALL_SECONDS");
  if (setting == nullptr) return kStallSeconds;
  long seconds = 0;
  const std::string_view text(setting);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  return error == std::errc() && end == text.data() + text.size() && seconds > 0 ? seconds
                                                                                 : kStallSeconds;
}

HttpError DeadlinePassed(std::chrono::milliseconds budget) {
  // "30 seconds", or "1500 ms" for the short deadlines of tests.
  const std::string span = budget.count() % 1000 == 0
                               ? std::to_string(budget.count() / 1000) + " seconds"
                               : std::to_string(budget.count()) + " ms";
  return HttpError(HttpErrorTypes::kNetwork,
                   "The server did not send the file within " + span + ".");
}

bool NameIs(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) !=
        std::tolower(static_cast<unsigned char>(name[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view ValueOf(std::string_view line) {
  line.remove_prefix(line.find(':') + 1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

// Reads a whole non-negative number; false for anything else.
bool ReadCount(std::string_view text, std::int64_t& count) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  return error == std::errc() && end == text.data() + text.size() && count >= 0;
}

// "bytes FIRST-LAST/TOTAL" (TOTAL may be "*"): sets offset to FIRST and total to TOTAL or -1.
bool ReadContentRange(std::string_view value, std::int64_t& offset, std::int64_t& total) {
  constexpr std::string_view kUnit = "bytes ";
  if (!value.starts_with(kUnit)) return false;
  value.remove_prefix(kUnit.size());
  const std::size_t dash = value.find('-');
  const std::size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
    return false;
  }
  std::int64_t last = 0;
  if (!ReadCount(value.substr(0, dash), offset) ||
      !ReadCount(value.substr(dash + 1, slash - dash - 1), last) || last < offset) {
    return false;
  }
  const std::string_view whole = value.substr(slash + 1);
  if (whole == "*") {
    total = -1;
    return true;
  }
  return ReadCount(whole, total) && total > last;
}

// What one Get learns while curl runs it. curl calls back into C code, so exceptions from the
// sink or the work events are parked here and rethrown once curl has returned.
class Transfer {
 public:
  Transfer(CURL* handle, HttpSink& sink, HttpWorkEvents* events, const std::atomic<bool>& aborted,
           RateLimit* limit, HttpTransferLog& log)
      : handle_(handle),
        sink_(sink),
        events_(events),
        aborted_(aborted),
        limit_(limit),
        log_(log) {}

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->Header(std::string_view(data, size * count));
  }
  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->Body(data, size * count);
  }
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // curl calls this at least about once a second even while nothing arrives, which is
    // what lets Abort end a stalled transfer.
    return static_cast<Transfer*>(self)->Progress();
  }

  // Raises WorkEnd for a reading that began, whatever ended it. A WorkEnd that throws after
  // a failure gives way to the failure, which says more.
  void EndReading(bool transferFailed) {
    if (!readingBegan_ || events_ == nullptr) return;
    readingBegan_ = false;
    try {
      events_->WorkEnd();
    } catch (...) {
      if (!transferFailed && !parked_) parked_ = std::current_exception();
    }
  }

  void RethrowParked() const {
    if (parked_) std::rethrow_exception(parked_);
  }
  bool StatusRejected() const { return statusRejected_; }
  bool AbortedWhileHeldBack() const { return abortedWhileHeldBack_; }
  const std::string& StatusLine() const { return statusLine_; }

 private:
  size_t Header(std::string_view line) {
    if (headersDone_) return line.size();  // trailers of a chunked body
    std::string_view content = WithoutLineEnd(line);
    if (expectStatusLine_) {
      statusLine_ = content;
      expectStatusLine_ = false;
      contentRange_.reset();
      entityTag_.clear();
      lastModified_.clear();
      return line.size();
    }
    if (!content.empty()) {
      if (NameIs(content, "Content-Range")) {
        contentRange_ = ValueOf(content);
      } else if (NameIs(content, "ETag")) {
        entityTag_ = ValueOf(content);
      } else if (NameIs(content, "Last-Modified")) {
        lastModified_ = ValueOf(content);
      }
      return line.size();
    }

    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status <= 199) {
      // An interim response; the real one follows with its own status line.
      expectStatusLine_ = true;
      return line.size();
    }
    headersDone_ = true;
    log_.Status(status);
    if (!IsSuccess(status)) {
      // The body of an error page or a redirect must never reach the sink, which may be the
      // player's patch file; stopping here also leaves the redirect unfollowed.
      statusRejected_ = true;
      return 0;
    }
    HttpResponseHead head = Head(status);
    log_.Head(head);
    offset_ = head.offset > 0 ? head.offset : 0;
    try {
      // The sink first: it may refuse the body (a range it did not ask for, a file too large
      // for memory) before any reading has begun.
      sink_.Start(head);
      if (events_ != nullptr) {
        readingBegan_ = true;
        events_->WorkBegin(head.total > 0 ? head.total : 0);
      }
    } catch (...) {
      parked_ = std::current_exception();
      return 0;
    }
    return line.size();
  }

  int Progress() {
    if (aborted_) return 1;
    if (readingBegan_ && events_ != nullptr) {
      try {
        events_->WorkTick();
      } catch (...) {
        parked_ = std::current_exception();
        return 1;
      }
    }
    return 0;
  }

  HttpResponseHead Head(long status) const {
    HttpResponseHead head;
    head.status = status;
    if (status == 206) {
      std::int64_t offset = 0;
      std::int64_t total = -1;
      if (contentRange_ && ReadContentRange(*contentRange_, offset, total)) {
        head.offset = offset;
        head.total = total;
      } else {
        head.offset = -1;
      }
    } else {
      curl_off_t announced = -1;
      curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      head.total = announced >= 0 ? static_cast<std::int64_t>(announced) : -1;
    }
    // A weak ETag names a file that may differ byte for byte; If-Range never matches one.
    if (!entityTag_.empty() && !entityTag_.starts_with("W/")) {
      head.validator = entityTag_;
    } else {
      head.validator = lastModified_;
    }
    return head;
  }

  size_t Body(const char* data, size_t size) {
    try {
      // Under a limit the block passes in small pieces, so that the count the player sees
      // rises steadily instead of in jumps of a whole receive buffer.
      const size_t piece = limit_ != nullptr ? kLimitedPiece : size;
      for (size_t done = 0; done < size;) {
        const size_t count = std::min(piece, size - done);
        if (limit_ != nullptr && !limit_->Take(count, aborted_)) {
          abortedWhileHeldBack_ = true;
          return 0;
        }
        sink_.Write(data + done, count);
        done += count;
        received_ += static_cast<std::int64_t>(count);
        log_.Received(count);
        if (events_ != nullptr) events_->Work(offset_ + received_);
      }
    } catch (...) {
      parked_ = std::current_exception();
      return size == 0 ? 1 : 0;  // any count but size stops the transfer
    }
    return size;
  }

  CURL* handle_;
  HttpSink& sink_;
  HttpWorkEvents* events_;
  const std::atomic<bool>& aborted_;
  RateLimit* limit_;
  HttpTransferLog& log_;
  static constexpr size_t kLimitedPiece = 16 * 1024;

  std::string statusLine_;
  bool expectStatusLine_ = true;
  bool headersDone_ = false;
  bool statusRejected_ = false;
  bool abortedWhileHeldBack_ = false;
  bool readingBegan_ = false;
  std::optional<std::string> contentRange_;
  std::string entityTag_;
  std::string lastModified_;
  std::int64_t offset_ = 0;  // of the body within the whole file
  std::int64_t received_ = 0;
  std::exception_ptr parked_;
};

template <typename Value>
void SetOption(CURL* handle, CURLoption option, Value value) {
  if (CURLcode code = curl_easy_setopt(handle, option, value); code != CURLE_OK) {
    throw HttpError(HttpErrorTypes::kNetwork, curl_easy_strerror(code));
  }
}

void Append(HeaderList& list, const char* header) {
  curl_slist* longer = curl_slist_append(list.get(), header);
  if (longer == nullptr) throw std::bad_alloc();
  list.release();
  list.reset(longer);
}

// The launcher's headers; a resumed download adds Range and If-Range after them.
HeaderList RequestHeaders(const HttpResumeRequest* resume) {
  HeaderList list;
  for (const char* header : kRequestHeaders) Append(list, header);
  if (resume != nullptr) {
    Append(list, ("Range: bytes=" + std::to_string(resume->offset) + "-").c_str());
    if (!resume->validator.empty()) {
      Append(list, ("If-Range: " + resume->validator).c_str());
    }
  }
  return list;
}

}  // namespace

HttpClient::HttpClient() = default;
HttpClient::~HttpClient() = default;

void HttpClient::StartDeadline(std::chrono::milliseconds budget) {
  budget_ = budget;
  deadline_ = std::chrono::steady_clock::now() + budget;
}

void HttpClient::Get(const std::string& url, HttpSink& sink) { Logged(url, sink, nullptr); }

void HttpClient::Get(const std::string& url, HttpSink& sink, const HttpResumeRequest& resume) {
  Logged(url, sink, &resume);
}

// Every transfer leaves one line in the support log, however it ends.
void HttpClient::Logged(const std::string& url, HttpSink& sink, const HttpResumeRequest* resume) {
  HttpTransferLog log(url, resume);
  try {
    Perform(url, sink, resume, log);
  } catch (const std::exception& error) {
    log.Ended(ErrorTypeName(error) + ": " + error.what());
    throw;
  }
  log.Ended("complete");
}

void HttpClient::Perform(const std::string& url, HttpSink& sink, const HttpResumeRequest* resume,
                         HttpTransferLog& log) {
  if (aborted_) throw HttpError(HttpErrorTypes::kAborted, "The transfer was aborted.");
  InitialiseCurlOnce();

  EasyHandle handle(curl_easy_init());
  if (!handle) throw HttpError(HttpErrorTypes::kNetwork, "The HTTP client could not be created.");
  CURL* curl = handle.get();
  HeaderList headers = RequestHeaders(resume);
  Transfer transfer(curl, sink, events_, aborted_, rateLimit_, log);
  char errorText[CURL_ERROR_SIZE] = {};

  SetOption(curl, CURLOPT_ERRORBUFFER, errorText);
  SetOption(curl, CURLOPT_URL, url.c_str());
  SetOption(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  SetOption(curl, CURLOPT_HTTPGET, 1L);
  SetOption(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  SetOption(curl, CURLOPT_HTTPHEADER, headers.get());
  // No proxy at all, also none from http_proxy and friends in the environment: a player's
  // stray proxy setting must not decide where patches come from.
  SetOption(curl, CURLOPT_PROXY, "");
  SetOption(curl, CURLOPT_NOPROXY, "*");
  SetOption(curl, CURLOPT_FOLLOWLOCATION, 0L);
  SetOption(curl, CURLOPT_NOSIGNAL, 1L);
  // A slow line may take as long as it needs, but silence ends the transfer: a server that
  // does not take the connection, or that stops sending (also before the first byte of its
  // answer) with the connection left open, would otherwise hold the player for ever.
  const long stallSeconds = stallSeconds_ > 0 ? stallSeconds_.load() : StallSeconds();
  // A small file the window waits for has a deadline besides: a server that trickles a byte
  // now and then is never silent, yet would hold the launcher for as long as it likes.
  const bool hasDeadline = budget_.count() > 0;
  long timeoutMs = 0;  // none
  if (hasDeadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw DeadlinePassed(budget_);
    timeoutMs = static_cast<long>(left.count());
  }
  SetOption(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  SetOption(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  SetOption(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  SetOption(curl, CURLOPT_LOW_SPEED_TIME, stallSeconds);
  if (!caFile_.empty()) SetOption(curl, CURLOPT_CAINFO, caFile_.c_str());

  SetOption(curl, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  SetOption(curl, CURLOPT_HEADERDATA, &transfer);
  // Patches run to gigabytes: larger reads mean fewer sink writes and work events per byte.
  SetOption(curl, CURLOPT_BUFFERSIZE, 256L * 1024L);
  SetOption(curl, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  SetOption(curl, CURLOPT_WRITEDATA, &transfer);
  SetOption(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
  SetOption(curl, CURLOPT_XFERINFODATA, &transfer);
  SetOption(curl, CURLOPT_NOPROGRESS, 0L);

  CURLcode code = curl_easy_perform(curl);
  transfer.EndReading(code != CURLE_OK);

  transfer.RethrowParked();
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (transfer.StatusRejected()) {
    throw HttpError(HttpErrorTypes::kStatus, transfer.StatusLine(), status);
  }
  if (code == CURLE_ABORTED_BY_CALLBACK || transfer.AbortedWhileHeldBack()) {
    throw HttpError(HttpErrorTypes::kAborted, "The transfer was aborted.");
  }
  // curl's clock may end the transfer a little before ours says the deadline has come; a
  // stall that ends it this close to the deadline is told as the deadline, which is as true.
  // The deadline is then spent: the few milliseconds ours still shows must not let the next
  // transfer open a connection.
  if (code == CURLE_OPERATION_TIMEDOUT && hasDeadline &&
      std::chrono::steady_clock::now() + std::chrono::seconds(1) >= deadline_) {
    deadline_ = std::min(deadline_, std::chrono::steady_clock::now());
    throw DeadlinePassed(budget_);
  }
  if (code == CURLE_OPERATION_TIMEDOUT) {
    curl_off_t connectTime = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    throw HttpError(HttpErrorTypes::kNetwork,
                    connectTime == 0 ? "The server did not take the connection within " +
                                           std::to_string(kConnectSeconds) + " seconds."
                                     : "The server stopped answering: nothing arrived for " +
                                           std::to_string(stallSeconds) + " seconds.");
  }
  if (code != CURLE_OK) {
    std::string_view text = WithoutLineEnd(errorText);
    throw HttpError(HttpErrorTypes::kNetwork,
                    std::string(text.empty() ? curl_easy_strerror(code) : text));
  }
  if (!IsSuccess(status)) throw HttpError(HttpErrorTypes::kStatus, transfer.StatusLine(), status);
}

}  // namespace platform
