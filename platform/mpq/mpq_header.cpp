#include "platform/mpq/mpq_header.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace platform {
namespace {

constexpr std::uint64_t kHeaderStep = 512;   // where StormLib looks for a header
constexpr std::uint32_t kHeaderV1Size = 32;  // a shorter "header" is passed over
constexpr std::size_t kHeaderV2Size = 44;
constexpr std::size_t kHeaderV3Size = 68;
constexpr std::size_t kHeaderV4Size = 208;             // the most of a header the library reads
constexpr std::uint32_t kTableCountMask = 0x0FFFFFFF;  // the library drops a count's top bits
constexpr std::uint64_t kTableEntrySize = 16;          // a hash or block table entry
constexpr std::uint64_t kHiBlockEntrySize = 2;         // an entry of the version 2 hi-block table
constexpr std::uint16_t kMaxSectorShift = 15;

std::uint32_t U32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t U16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint64_t U64(std::span<const std::uint8_t> bytes, std::size_t at) {
  return U32(bytes, at) | static_cast<std::uint64_t>(U32(bytes, at + 4)) << 32;
}

bool HasId(std::span<const std::uint8_t> bytes, char third, std::uint8_t last) {
  return bytes.size() >= 4 && bytes[0] == 'M' && bytes[1] == 'P' && bytes[2] == third &&
         bytes[3] == last;
}

bool IsSignature(std::span<const std::uint8_t> bytes, std::uint8_t last) {
  return HasId(bytes, 'Q', last);
}

// How the library reads a header: what its format field says, except that a version 2 field
// on a header of another size, an unknown field, and every header of a file that begins
// like a Warcraft III map are read as version 1.
enum class Layout { kV1, kV2, kV3, kV4 };

Layout LayoutOf(std::span<const std::uint8_t> header, bool warcraft3Map) {
  if (warcraft3Map) return Layout::kV1;
  switch (U16(header, 12)) {
    case 1:
      return U32(header, 4) == kHeaderV2Size ? Layout::kV2 : Layout::kV1;
    case 2:
      return Layout::kV3;
    case 3:
      return Layout::kV4;
    default:
      return Layout::kV1;
  }
}

// The archive size StormLib settles on for a version 2 header.
std::uint64_t ArchiveSizeV2(std::span<const std::uint8_t> header, std::uint64_t offset,
                            std::uint64_t fileSize) {
  const std::uint32_t archiveSize = U32(header, 8);
  const std::uint32_t blockTablePos = U32(header, 20);
  const std::uint64_t blockTableBytes = U32(header, 28) * kTableEntrySize;
  if ((fileSize >> 32) == 0 && blockTablePos < archiveSize) {
    if (archiveSize - blockTablePos <= blockTableBytes) return archiveSize;
    if (archiveSize <= static_cast<std::uint32_t>(fileSize - offset)) return archiveSize;
  }
  return fileSize - offset;
}

struct TableReads {
  std::uint64_t hash = 0;
  std::uint64_t block = 0;
};

// How many bytes the library reads for the hash and block tables. Version 1 reads exactly
// their entries; version 2 takes the hash table to end where the block table begins (its
// block table is checked with the hi-block table); version 3 takes each table to end where
// the next begins, the last at the archive's end; version 4 stores both sizes.
TableReads TableReadSizes(std::span<const std::uint8_t> header, Layout layout) {
  const std::uint64_t hashTablePos = U32(header, 16) | std::uint64_t{U16(header, 40)} << 32;
  const std::uint64_t blockTablePos = U32(header, 20) | std::uint64_t{U16(header, 42)} << 32;
  TableReads reads;
  switch (layout) {
    case Layout::kV1:
      break;
    case Layout::kV2:
      if (blockTablePos >= hashTablePos) reads.hash = blockTablePos - hashTablePos;
      break;
    case Layout::kV3: {
      // The differences wrap around as the library's do.
      std::uint64_t end = U32(header, 4) < kHeaderV3Size ? U32(header, 8) : U64(header, 44);
      const std::uint64_t hiBlockTablePos = U64(header, 32);
      if (hiBlockTablePos != 0) end = hiBlockTablePos;
      if (blockTablePos != 0) {
        reads.block = end - blockTablePos;
        end = blockTablePos;
      }
      if (hashTablePos != 0) reads.hash = end - hashTablePos;
      break;
    }
    case Layout::kV4:
      reads.hash = U64(header, 68);
      reads.block = U64(header, 76);
      break;
  }
  return reads;
}

// Whether the library would read more bytes for a table than its buffer, sized for the
// table's entries, holds. It reads a 32-bit size, and fewer bytes mean a compressed table.
bool ReadOverruns(std::uint64_t readSize, std::uint32_t count) {
  return static_cast<std::uint32_t>(readSize) > (count & kTableCountMask) * kTableEntrySize;
}

std::optional<std::string> HeaderFault(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                       std::uint64_t fileSize, bool warcraft3Map) {
  if (!IsSignature(bytes, 0x1A) || offset >= fileSize) return std::nullopt;
  // A header cut off by the end of the file reads as zeros beyond it.
  std::array<std::uint8_t, kHeaderV4Size> padded{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), padded.size()), padded.begin());
  const std::span<const std::uint8_t> header(padded);
  const Layout layout = LayoutOf(header, warcraft3Map);
  const std::uint32_t hashTableCount = U32(header, 24);
  const std::uint32_t blockTableCount = U32(header, 28);
  const std::uint64_t hashTableBytes = hashTableCount * kTableEntrySize;
  const std::uint64_t blockTableBytes = blockTableCount * kTableEntrySize;
  const std::uint64_t available = fileSize - offset;
  const bool oldLayout = layout == Layout::kV1 || layout == Layout::kV2;

  // Versions 1 and 2 store both tables whole in the file (3 and 4 may compress them): a
  // table larger than the file is a damaged count, and the library would allocate for it
  // before finding that out.
  if (oldLayout && (hashTableBytes > available || blockTableBytes > available)) {
    return "the archive's header is damaged: its tables are larger than the file";
  }

  // The library reads a table's stored (or derived) size into a buffer for its entries, so a
  // table said to take more room than its entries would overrun that buffer. What the
  // library writes takes exactly its entries' room, or less when compressed.
  const TableReads reads = TableReadSizes(header, layout);
  if (ReadOverruns(reads.hash, hashTableCount) || ReadOverruns(reads.block, blockTableCount)) {
    return "the archive's header is damaged: a table takes more room than its entries";
  }

  // Sectors are 512 bytes shifted left by this; a shift that overflows makes the sector size
  // zero, by which the library then divides. Archives use 4 KiB (3); 16 MiB (15) is plenty.
  // Version 2 uses the whole field; version 1 uses its low byte alone.
  const std::uint16_t sectorShift = U16(header, 14);
  if (oldLayout && (layout == Layout::kV2 ? sectorShift : sectorShift & 0xFF) > kMaxSectorShift) {
    return "the archive's header is damaged: its sector size is out of range";
  }

  // A version 2 header: the library derives the sizes of the block and hi-block tables from
  // the positions and asserts they agree with the counts.
  if (layout == Layout::kV2) {
    const std::uint64_t hashTablePos = U32(header, 16) | std::uint64_t{U16(header, 40)} << 32;
    const std::uint64_t blockTablePos = U32(header, 20) | std::uint64_t{U16(header, 42)} << 32;
    const std::uint64_t hiBlockTablePos = U64(header, 32);
    if (blockTablePos >= hashTablePos) {
      const std::uint64_t archiveSize = ArchiveSizeV2(header, offset, fileSize);
      bool sound;
      if (hiBlockTablePos != 0) {
        sound = hiBlockTablePos - blockTablePos <= blockTableBytes &&
                archiveSize - hiBlockTablePos == blockTableCount * kHiBlockEntrySize;
      } else {
        sound = archiveSize - blockTablePos <= blockTableBytes;
      }
      if (!sound) return "the archive's header is damaged: its tables do not fit together";
    }
  }
  return std::nullopt;
}

class HeaderReader {
 public:
  explicit HeaderReader(const std::filesystem::path& archive) : in_(archive, std::ios::binary) {
    if (!in_) return;
    in_.seekg(0, std::ios::end);
    const std::streamoff end = in_.tellg();
    if (end > 0) size_ = static_cast<std::uint64_t>(end);
  }
  std::uint64_t Size() const { return size_; }
  std::span<const std::uint8_t> At(std::uint64_t offset) {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(reinterpret_cast<char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    return {bytes_.data(), static_cast<std::size_t>(in_.gcount())};
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
  std::array<std::uint8_t, kHeaderV4Size> bytes_{};
};

// Walks the places StormLib tries, from `start` on, until the header it would settle on. A
// user-data block may or may not be taken by the library, so both ways are looked at. In a
// file that begins like a Warcraft III map the library looks for neither user data nor MPK.
std::optional<std::string> Scan(HeaderReader& reader, std::uint64_t start, bool userDataSeen,
                                bool warcraft3Map) {
  for (std::uint64_t offset = start; offset < reader.Size(); offset += kHeaderStep) {
    std::span<const std::uint8_t> header = reader.At(offset);
    if (!warcraft3Map && !userDataSeen && IsSignature(header, 0x1B) && header.size() >= 12) {
      const std::uint64_t target = offset + U32(header, 8);
      if (target > offset && target < reader.Size()) {
        if (std::optional<std::string> fault = Scan(reader, target, true, warcraft3Map)) {
          return fault;
        }
      }
      continue;
    }
    if (IsSignature(header, 0x1A) && header.size() >= 8 && U32(header, 4) >= kHeaderV1Size) {
      const std::uint16_t formatVersion = header.size() >= 14 ? U16(header, 12) : 0;
      if (std::optional<std::string> fault =
              HeaderFault(header, offset, reader.Size(), warcraft3Map)) {
        return fault;
      }
      // The library takes the first header, except a version 4 one that fails its own check.
      if (formatVersion != 3 || warcraft3Map) return std::nullopt;
    } else if (!warcraft3Map && HasId(header, 'K', 0x1A)) {
      // The library's reader of MPK archives (another game's variant of the format) asserts on
      // what their tables hold, ending the program; a patch is never one.
      return "the file is an MPK archive, not an MPQ one";
    }
  }
  return std::nullopt;
}

bool BeginsLikeWarcraft3Map(HeaderReader& reader) {
  const std::span<const std::uint8_t> start = reader.At(0);
  return start.size() >= 8 && start[0] == 'H' && start[1] == 'M' && start[2] == '3' &&
         start[3] == 'W' && U32(start, 4) == 0;
}

}  // namespace

std::optional<std::string> MpqHeaderFault(std::span<const std::uint8_t> header,
                                          std::uint64_t offset, std::uint64_t fileSize) {
  return HeaderFault(header, offset, fileSize, false);
}

std::optional<std::string> MpqHeaderFault(const std::filesystem::path& archive) {
  HeaderReader reader(archive);
  return Scan(reader, 0, false, BeginsLikeWarcraft3Map(reader));
}

}  // namespace platform
