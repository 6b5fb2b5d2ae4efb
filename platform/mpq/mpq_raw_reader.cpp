#include "platform/mpq/mpq_raw_reader.h"

#include <limits>

namespace platform {

MpqRawReader::MpqRawReader(const std::filesystem::path& path) {
  // The reads jump from one place to another and are mostly a few bytes: a buffer would only
  // read ahead what the next jump throws away.
  in_.rdbuf()->pubsetbuf(nullptr, 0);
  in_.open(path, std::ios::binary);
}

bool MpqRawReader::ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) {
  if (!in_.is_open()) return false;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max())) {
    return false;
  }
  in_.clear();  // a read that ended early leaves the stream failed
  in_.seekg(static_cast<std::streamoff>(offset));
  in_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return in_ && static_cast<std::size_t>(in_.gcount()) == bytes.size();
}

bool MpqRawReader::ReadWordsAt(std::uint64_t offset, std::size_t count,
                               std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> raw(count * 4);
  if (!ReadAt(offset, raw)) return false;
  words.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    words[i] = static_cast<std::uint32_t>(raw[4 * i]) | std::uint32_t{raw[4 * i + 1]} << 8 |
               std::uint32_t{raw[4 * i + 2]} << 16 | std::uint32_t{raw[4 * i + 3]} << 24;
  }
  return true;
}

}  // namespace platform
