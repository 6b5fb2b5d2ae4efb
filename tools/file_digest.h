#pragma once
// A file's size and SHA-256, as info.txt states them for each patch. The file is streamed, so
// memory stays flat however large the patch.
#include <cstdint>
#include <filesystem>
#include <string>

namespace tools {

struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256;  // 64 lowercase hexadecimal digits
};

// Throws std::runtime_error naming the file and the system's reason when it cannot be read.
FileDigest DigestFile(const std::filesystem::path& file);

}  // namespace tools
