#pragma once
// An archive's own bytes as they lie on disk, for the looks at its tables and stored data that
// come before the archive library reads them. One object is one open file: a look at a file
// that reads its sector table and then each compressed stretch opens the archive once.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

namespace platform {

class MpqRawReader {
 public:
  // Opens the file for reading; a file that cannot be opened reads nothing (every ReadAt
  // fails), as one cut short before its first byte would.
  explicit MpqRawReader(const std::filesystem::path& path);
  MpqRawReader(const MpqRawReader&) = delete;
  MpqRawReader& operator=(const MpqRawReader&) = delete;

  // Fills `bytes` from `offset` on; false when the file ends first.
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes);
  // `count` little-endian 32-bit words from `offset` on; false when the file ends first.
  bool ReadWordsAt(std::uint64_t offset, std::size_t count, std::vector<std::uint32_t>& words);

 private:
  std::ifstream in_;
};

}  // namespace platform
