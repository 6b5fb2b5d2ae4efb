// The parts of the HTTP interface that do not depend on the library beneath.
#include "platform/net/http.h"

namespace platform {

void MemorySink::Start(const HttpResponseHead& head) {
  data_.clear();
  if (head.total > head.offset && static_cast<std::uint64_t>(head.total - head.offset) > limit_) {
    ThrowTooLarge();
  }
}

void MemorySink::Write(const char* data, std::size_t size) {
  if (size > limit_ - data_.size()) ThrowTooLarge();
  data_.append(data, size);
}

void MemorySink::ThrowTooLarge() const {
  throw HttpError(HttpErrorTypes::kNetwork, "The server sent a file larger than " +
                                                std::to_string(limit_) +
                                                " bytes, more than this file can be.");
}

}  // namespace platform
