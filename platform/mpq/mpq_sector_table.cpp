#include "platform/mpq/mpq_sector_table.h"

#include <array>

namespace platform {
namespace {

// The format's table of 0x500 words from which every key stream is drawn; the decryption
// uses its fifth part (0x400 on).
const std::array<std::uint32_t, 0x500>& CryptTable() {
  static const std::array<std::uint32_t, 0x500> table = [] {
    std::array<std::uint32_t, 0x500> words{};
    std::uint32_t seed = 0x00100001;
    for (std::uint32_t first = 0; first < 0x100; ++first) {
      for (std::uint32_t index = first, round = 0; round < 5; ++round, index += 0x100) {
        seed = (seed * 125 + 3) % 0x2AAAAB;
        const std::uint32_t high = (seed & 0xFFFF) << 16;
        seed = (seed * 125 + 3) % 0x2AAAAB;
        words[index] = high | (seed & 0xFFFF);
      }
    }
    return words;
  }();
  return table;
}

}  // namespace

std::uint32_t MpqSectorTableEntries(const MpqSectorFile& file) {
  if (file.size == 0 || file.sectorSize == 0) return 0;
  const std::uint32_t sectors = (file.size - 1) / file.sectorSize + 1;
  return sectors + 1 + (file.sectorChecksums ? 1 : 0);
}

void DecryptMpqWords(std::span<std::uint32_t> words, std::uint32_t key) {
  const std::array<std::uint32_t, 0x500>& table = CryptTable();
  std::uint32_t seed = 0xEEEEEEEE;
  for (std::uint32_t& word : words) {
    seed += table[0x400 + (key & 0xFF)];
    const std::uint32_t plain = word ^ (key + seed);
    key = ((~key << 21) + 0x11111111) | (key >> 11);
    seed = plain + seed + (seed << 5) + 3;
    word = plain;
  }
}

std::optional<std::string> MpqSectorTableFault(std::span<const std::uint32_t> table,
                                               const MpqSectorFile& file) {
  const std::uint32_t entries = MpqSectorTableEntries(file);
  if (entries == 0 || table.size() != entries) {
    return "The archive is damaged: a file's sector table does not match its size";
  }
  // The library reads the table again at the length its first entry gives, into whole words;
  // anything but the table's own length is refused, which is what the library writes.
  if (table[0] != entries * 4) {
    return "The archive is damaged: a file's sector table gives a wrong length for itself";
  }
  const std::size_t sectorEnds = file.sectorChecksums ? entries - 1 : entries;
  for (std::size_t i = 1; i < entries; ++i) {
    // Every sector holds at least one byte; the checksum block may be empty.
    const bool ordered = i < sectorEnds ? table[i] > table[i - 1] : table[i] >= table[i - 1];
    if (!ordered || table[i] > file.storedSize) {
      return "The archive is damaged: a file's sectors lie outside its stored data";
    }
  }
  return std::nullopt;
}

}  // namespace platform
