#pragma once
// A look at a file's sector offset table before StormLib is asked to read the file. A file
// that is compressed and not kept in one piece starts with a table of where each of its
// sectors begins, and the library trusts what the table's first entry says of the table's
// own length: an odd length there has it read past the end of its buffer (Debian's 9.22).
// The table lies inside the file's stored data, so a damaged or crafted patch decides it;
// such a file is refused as damaged before the library reads any of it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

// The shape of one file as the archive records it.
struct MpqSectorFile {
  std::uint32_t size = 0;        // the file's own size
  std::uint32_t storedSize = 0;  // the bytes it takes in the archive
  std::uint32_t sectorSize = 0;  // the archive's
  bool sectorChecksums = false;  // one more entry, for the block of sector checksums
};

// How many entries the file's table has: one per sector and one for the end of the last,
// plus the checksum entry. 0 for an empty file or a sector size of 0.
std::uint32_t MpqSectorTableEntries(const MpqSectorFile& file);

// Decrypts MPQ-encrypted 32-bit words in place, as the format encrypts its tables and
// files; a file's sector table uses the file's key less one.
void DecryptMpqWords(std::span<std::uint32_t> words, std::uint32_t key);

// Why the table (decrypted, MpqSectorTableEntries() entries) must not be given to the library,
// or nullopt when it is sound: the first entry is the table's own length, the sectors follow
// each other in order, and none ends past the file's stored bytes.
std::optional<std::string> MpqSectorTableFault(std::span<const std::uint32_t> table,
                                               const MpqSectorFile& file);

}  // namespace platform
