// The look at a file's stored data before the library reads it. It takes the format's flag
// and compression values from the library's header and calls nothing of it.
#include <StormLib.h>
#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/mpq/mpq_archive.h"
#include "platform/mpq/mpq_raw_reader.h"
#include "platform/mpq/mpq_read_guard.h"
#include "platform/mpq/mpq_sector_table.h"

namespace platform {
namespace {

// A compressed stretch as it lies in the archive, decrypted: whole words are encrypted, the
// bytes after the last whole word are not. False when the file ends first.
bool ReadStretch(MpqRawReader& archive, std::uint64_t offset, std::uint32_t length, bool encrypted,
                 std::uint32_t key, std::vector<std::uint8_t>& bytes) {
  bytes.resize(length);
  if (!archive.ReadAt(offset, bytes)) return false;
  if (!encrypted || length < 4) return true;
  std::vector<std::uint32_t> words(length / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);  // little-endian, as stored
  DecryptMpqWords(words, key);
  std::memcpy(bytes.data(), words.data(), words.size() * 4);
  return true;
}

// What a compressed stretch's mask, its first byte, says against reading it. The library's
// reader for format 1 archives asserts the mask is not LZMA (a later format's), and Debian's
// build keeps its assertions: such a byte ends the program. Its Huffman decoder writes outside
// its tree on crafted input; the launcher's patches never use it (it is the old codec for
// sound files). Its bzip2 reader calls the decoder until the stream ends, and a stream that is
// cut short or would give more than `expanded` bytes never ends: such data is decoded here
// first, in one bounded call, and refused unless it ends within `expanded` bytes. A stretch
// that cannot be read is no fault here: the library's read fails then too.
std::optional<std::string> CompressionFault(MpqRawReader& archive, std::uint64_t offset,
                                            std::uint32_t length, bool encrypted, std::uint32_t key,
                                            bool formatOne, std::uint32_t expanded) {
  constexpr std::uint8_t kLzma = 0x12;
  std::vector<std::uint8_t> stored;
  // The mask alone takes the first word (decrypted as a whole); the rest is read only for
  // bzip2 data, which is decoded here.
  if (length == 0 ||
      !ReadStretch(archive, offset, std::min<std::uint32_t>(length, 4), encrypted, key, stored)) {
    return std::nullopt;
  }
  const std::uint8_t mask = stored[0];
  if (formatOne && mask == kLzma) {
    return "The archive is damaged: a file in a format 1 archive says it is compressed with LZMA";
  }
  if ((mask & MPQ_COMPRESSION_HUFFMANN) != 0) {
    return "The archive cannot be read: a file in it is compressed with the Huffman codec";
  }
  if (mask != kLzma && (mask & MPQ_COMPRESSION_BZIP2) != 0) {
    if (!ReadStretch(archive, offset, length, encrypted, key, stored)) return std::nullopt;
    std::vector<char> out(std::max<std::uint32_t>(expanded, 1));
    auto outLength = static_cast<unsigned int>(out.size());
    const int result = BZ2_bzBuffToBuffDecompress(
        out.data(), &outLength, reinterpret_cast<char*>(stored.data() + 1),
        static_cast<unsigned int>(stored.size() - 1), 0, 0);
    if (result != BZ_OK) {
      return "The archive is damaged: a file's bzip2 data does not end within its size";
    }
  }
  return std::nullopt;
}

}  // namespace

// For a file kept in one piece the library allocates its whole stored size before reading any
// of it, and a damaged archive may claim gigabytes there: no file stores more bytes than the
// archive holds. When such a file is not compressed either, the library reads its stored bytes
// into a buffer of the file's size, so it may not store more than that.
std::optional<std::string> MpqStoredSizeFault(const MpqStoredFile& file,
                                              std::uint64_t archiveBytes) {
  // A piece of an incremental patch is of no use without the file it patches, and the library
  // takes its size from a block in front of its data, which a damaged archive makes gigabytes.
  if ((file.flags & MPQ_FILE_PATCH_FILE) != 0) {
    return "The archive holds an incremental patch file, which the launcher does not read";
  }
  if (archiveBytes != 0 && file.storedSize > archiveBytes) {
    return "The archive is damaged: a file claims more stored bytes than the archive holds";
  }
  const bool compressed = (file.flags & MPQ_FILE_COMPRESS_MASK) != 0;
  const bool singleUnit = (file.flags & MPQ_FILE_SINGLE_UNIT) != 0;
  if (singleUnit && !compressed && file.storedSize > file.size) {
    return "The archive is damaged: an uncompressed file claims more stored bytes than its size";
  }
  // Such a file is also unpacked into one buffer of its claimed size, allocated before any of
  // it is read and handed over whole however little the stored bytes gave: a few bytes could
  // claim gigabytes. So the claim may not exceed what the stored bytes can give: as many when
  // they are not compressed, and 1032 times as many when they are, the most deflate reaches.
  constexpr std::uint64_t kMostExpansion = 1032;
  if (singleUnit && file.size > (compressed ? std::uint64_t{file.storedSize} * kMostExpansion
                                            : file.storedSize)) {
    return "The archive is damaged: a file kept in one piece claims more bytes than its stored "
           "data can give";
  }
  return std::nullopt;
}

std::optional<std::string> MpqStoredDataFault(const MpqStoredFile& file,
                                              const MpqArchiveLayout& archive) {
  const std::uint32_t size = file.size;
  const std::uint32_t stored = file.storedSize;
  const std::uint32_t sectorSize = archive.sectorSize;
  // Only compressed data has a table or a mask; an empty file is never read.
  if ((file.flags & MPQ_FILE_COMPRESS_MASK) == 0 || size == 0) return std::nullopt;
  const bool encrypted = (file.flags & MPQ_FILE_ENCRYPTED) != 0;
  if (encrypted && (!file.key || *file.key == 0)) return MpqErrorText(ERROR_UNKNOWN_FILE_KEY);
  const std::uint32_t key = encrypted ? *file.key : 0;
  const std::uint64_t start = archive.headerOffset + file.offset;
  const bool masked = (file.flags & MPQ_FILE_COMPRESS) != 0;
  if ((file.flags & MPQ_FILE_SINGLE_UNIT) != 0) {
    // Stored whole, it is compressed only when it takes less room than its size.
    if (masked && stored < size) {
      MpqRawReader reader(archive.path);
      return CompressionFault(reader, start, stored, encrypted, key, archive.formatOne, size);
    }
    return std::nullopt;
  }

  const MpqSectorFile shape{size, stored, sectorSize, (file.flags & MPQ_FILE_SECTOR_CRC) != 0};
  const std::uint32_t entries = MpqSectorTableEntries(shape);
  // The table lies inside the stored bytes: one that cannot is not read at all.
  if (entries == 0 || std::uint64_t{entries} * 4 > stored) {
    return "The archive is damaged: a file's sector table does not fit its stored data";
  }
  MpqRawReader reader(archive.path);
  std::vector<std::uint32_t> table;
  if (!reader.ReadWordsAt(start, entries, table)) {
    return "The archive is damaged: a file's sector table is cut off";
  }
  if (encrypted) DecryptMpqWords(table, key - 1);
  if (std::optional<std::string> fault = MpqSectorTableFault(table, shape)) return fault;
  if (masked) {
    // A sector is compressed when it takes less room than its bytes; each is encrypted with
    // the file's key plus its number.
    const std::uint32_t sectors = (size - 1) / sectorSize + 1;
    for (std::uint32_t i = 0; i < sectors; ++i) {
      const std::uint32_t length = table[i + 1] - table[i];
      const auto bytes = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(sectorSize, size - std::uint64_t{i} * sectorSize));
      if (length >= bytes) continue;
      if (std::optional<std::string> fault = CompressionFault(
              reader, start + table[i], length, encrypted, key + i, archive.formatOne, bytes)) {
        return fault;
      }
    }
  }
  return std::nullopt;
}

}  // namespace platform
