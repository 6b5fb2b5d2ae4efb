#pragma once
// One HTTP transfer's line in the support log: address, status, bytes, resume offset, time,
// speed, validator and how it ended, written when the transfer is over, also when it failed.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/http.h"

namespace platform {

class HttpTransferLog {
 public:
  HttpTransferLog(std::string_view url, const HttpResumeRequest* resume);

  void Status(long status) { status_ = status; }
  void Head(const HttpResponseHead& head);
  void Received(std::size_t bytes);  // one chunk of the body; a debug line each
  // Writes the line; reason is "complete" or the failure's type and message.
  void Ended(std::string_view reason);

 private:
  std::string address_;
  std::int64_t resumeOffset_ = 0;
  std::string resumeValidator_;
  long status_ = 0;
  std::int64_t bodyOffset_ = 0;
  std::int64_t total_ = -1;
  std::string validator_;
  std::int64_t bytes_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace platform
