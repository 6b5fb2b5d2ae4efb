#include "platform/mpq_header.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace platform {
namespace {

constexpr std::uint64_t kHeaderStep = 512;  // where StormLib looks for a header
constexpr std::size_t kHeaderV2Size = 44;
constexpr std::uint64_t kTableEntrySize = 16;   // a hash or block table entry
constexpr std::uint64_t kHiBlockEntrySize = 2;  // an entry of the version 2 hi-block table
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

bool IsSignature(std::span<const std::uint8_t> bytes, std::uint8_t last) {
  return bytes.size() >= 4 && bytes[0] == 'M' && bytes[1] == 'P' && bytes[2] == 'Q' &&
         bytes[3] == last;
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

}  // namespace

std::optional<std::string> MpqHeaderFault(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                          std::uint64_t fileSize) {
  if (!IsSignature(bytes, 0x1A) || offset >= fileSize) return std::nullopt;
  // A header cut off by the end of the file reads as zeros beyond it.
  std::array<std::uint8_t, kHeaderV2Size> padded{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), padded.size()), padded.begin());
  const std::span<const std::uint8_t> header(padded);
  const std::uint32_t headerSize = U32(header, 4);
  const std::uint16_t formatVersion = U16(header, 12);
  const std::uint64_t hashTableBytes = U32(header, 24) * kTableEntrySize;
  const std::uint64_t blockTableBytes = U32(header, 28) * kTableEntrySize;
  const std::uint64_t available = fileSize - offset;

  // Versions 1 and 2 store both tables whole in the file (3 and 4 may compress them and
  // carry their own checks): a table larger than the file is a damaged count, and the
  // library would allocate for it before finding that out.
  if (formatVersion != 2 && formatVersion != 3 &&
      (hashTableBytes > available || blockTableBytes > available)) {
    return "the archive's header is damaged: its tables are larger than the file";
  }

  // Sectors are 512 bytes shifted left by this; a shift that overflows makes the sector size
  // zero, by which the library then divides. Archives use 4 KiB (3); 16 MiB (15) is plenty.
  // Versions 1 and 2 (and what the library reads as version 1) use its low byte alone when
  // the header is not exactly a version 2 one.
  const bool version2 = formatVersion == 1 && headerSize == kHeaderV2Size;
  const std::uint16_t sectorShift = U16(header, 14);
  if (formatVersion != 2 && formatVersion != 3 &&
      (version2 ? sectorShift : sectorShift & 0xFF) > kMaxSectorShift) {
    return "the archive's header is damaged: its sector size is out of range";
  }

  // A version 2 header: the library derives the sizes of the block and hi-block tables from
  // the positions and asserts they agree with the counts.
  if (version2) {
    const std::uint64_t hashTablePos = U32(header, 16) | std::uint64_t{U16(header, 40)} << 32;
    const std::uint64_t blockTablePos = U32(header, 20) | std::uint64_t{U16(header, 42)} << 32;
    const std::uint64_t hiBlockTablePos = U64(header, 32);
    if (blockTablePos >= hashTablePos) {
      const std::uint64_t archiveSize = ArchiveSizeV2(header, offset, fileSize);
      bool sound;
      if (hiBlockTablePos != 0) {
        sound = hiBlockTablePos - blockTablePos <= blockTableBytes &&
                archiveSize - hiBlockTablePos == U32(header, 28) * kHiBlockEntrySize;
      } else {
        sound = archiveSize - blockTablePos <= blockTableBytes;
      }
      if (!sound) return "the archive's header is damaged: its tables do not fit together";
    }
  }
  return std::nullopt;
}

namespace {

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
  std::array<std::uint8_t, kHeaderV2Size> bytes_{};
};

// Walks the places StormLib tries, from `start` on, until the header it would settle on. A
// user-data block may or may not be taken by the library, so both ways are looked at.
std::optional<std::string> Scan(HeaderReader& reader, std::uint64_t start, bool userDataSeen) {
  for (std::uint64_t offset = start; offset < reader.Size(); offset += kHeaderStep) {
    std::span<const std::uint8_t> header = reader.At(offset);
    if (!userDataSeen && IsSignature(header, 0x1B) && header.size() >= 12) {
      const std::uint64_t target = offset + U32(header, 8);
      if (target > offset && target < reader.Size()) {
        if (std::optional<std::string> fault = Scan(reader, target, true)) return fault;
      }
      continue;
    }
    if (IsSignature(header, 0x1A)) {
      const std::uint16_t formatVersion = header.size() >= 14 ? U16(header, 12) : 0;
      if (std::optional<std::string> fault = MpqHeaderFault(header, offset, reader.Size())) {
        return fault;
      }
      // The library takes the first header, except a version 4 one that fails its own check.
      if (formatVersion != 3) return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> MpqHeaderFault(const std::filesystem::path& archive) {
  HeaderReader reader(archive);
  return Scan(reader, 0, false);
}

}  // namespace platform
