/*
 * Reads a file in 1 MiB pieces, feeding each to the hash and adding it to the size, so both
 * describe the same bytes.
 */
#include "tools/file_digest.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/trust/sha256.h"

namespace tools {

FileDigest DigestFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(errno));
  platform::Sha256 hash;
  FileDigest digest;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // A short last read still delivers bytes; an empty file gives size 0 and the hash of no data.
    const auto got = static_cast<std::size_t>(in.gcount());
    hash.Update(buffer.data(), got);
    digest.size += got;
  }
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  digest.sha256 = platform::HexText(hash.Final());
  return digest;
}

}  // namespace tools
