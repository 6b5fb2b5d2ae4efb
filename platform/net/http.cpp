// The parts of the HTTP interface that do not depend on the library beneath.
#include "platform/net/http.h"

#include <cstdio>

#include "platform/log/log.h"
#include "platform/net/http_transfer_log.h"

namespace platform {

// Clearing first lets one sink serve several transfers, each body replacing the last.
void MemorySink::Start(const HttpResponseHead& head) {
  data_.clear();
  // The first comparison keeps the difference positive before the unsigned cast. An unknown total
  // (-1) fails it, so such a body is held to the limit by Write alone.
  if (head.total > head.offset && static_cast<std::uint64_t>(head.total - head.offset) > limit_) {
    ThrowTooLarge();
  }
}

void MemorySink::Write(const char* data, std::size_t size) {
  // Start empties data_ and nothing is appended past the limit, so this subtraction cannot wrap,
  // whereas adding the two sizes could.
  if (size > limit_ - data_.size()) ThrowTooLarge();
  data_.append(data, size);
}

void MemorySink::ThrowTooLarge() const {
  throw HttpError(HttpErrorTypes::kNetwork, "The server sent a file larger than " +
                                                std::to_string(limit_) +
                                                " bytes, more than this file can be.");
}

}  // namespace platform

namespace platform {

HttpTransferLog::HttpTransferLog(std::string_view url, const HttpResumeRequest* resume)
    : address_(AddressForLog(url)) {
  if (resume != nullptr) {
    resumeOffset_ = resume->offset;
    resumeValidator_ = resume->validator;
  }
  LogDebug("GET " + address_ + " begins" +
           (resume != nullptr ? " at offset " + std::to_string(resumeOffset_) : std::string()));
}

void HttpTransferLog::Head(const HttpResponseHead& head) {
  status_ = head.status;
  bodyOffset_ = head.offset;
  total_ = head.total;
  validator_ = head.validator;
}

void HttpTransferLog::Received(std::size_t bytes) {
  bytes_ += static_cast<std::int64_t>(bytes);
  // Asked first so that no text is built for each chunk when debug logging is off; bytes_ is
  // counted either way because Ended reports it.
  if (LogEnabled(LogLevel::Debug)) {
    LogDebug("GET " + address_ + " chunk of " + std::to_string(bytes) + " bytes, " +
             std::to_string(bytes_) + " received");
  }
}

void HttpTransferLog::Ended(std::string_view reason) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  char timing[96];
  // bytes_ leaves out what a resumed file already had, so this is the speed of this transfer:
  // 1048576 bytes in 2 s give 512.0 KiB/s. Zero elapsed time would otherwise divide by zero.
  std::snprintf(timing, sizeof timing, " in %.3f s (%.1f KiB/s)", seconds,
                seconds > 0 ? static_cast<double>(bytes_) / 1024.0 / seconds : 0.0);
  std::string line = "GET " + address_ + ": " + std::string(reason) + "; status " +
                     std::to_string(status_) + ", " + std::to_string(bytes_) + " bytes";
  if (resumeOffset_ > 0) {
    line += ", resumed at " + std::to_string(resumeOffset_) + " (If-Range " + resumeValidator_ +
            ")" + (status_ == 206 ? "" : " but the server sent the whole file");
  }
  if (status_ == 206) line += ", body at " + std::to_string(bodyOffset_);
  if (total_ >= 0) line += " of " + std::to_string(total_);
  line += timing;
  line += ", validator " + (validator_.empty() ? std::string("none") : validator_);
  // HttpClient::Logged passes exactly "complete" on success and the error's type and message
  // otherwise, so changing that word there would turn every success into a warning.
  Log(reason == "complete" ? LogLevel::Info : LogLevel::Warning, line);
}

}  // namespace platform
