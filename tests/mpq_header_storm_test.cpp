// Archives whose header would make StormLib abort the program or allocate gigabytes are
// refused before the library sees them; every archive the library makes still opens. The
// damaged ones are the fuzzer's reproducers (fuzz/crashes/patch_archive_fuzz/).
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/mpq/mpq_archive.h"
#include "platform/mpq/mpq_header.h"
#include "support/mpq_fixture_storm.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kReproducers = fs::path(VEYRMOOR_SOURCE_DIR) / "fuzz/crashes/patch_archive_fuzz";

TEST(MpqHeaderTest, DamagedHeadersAreRefusedBeforeTheLibraryReadsThem) {
  for (const char* name :
       {"v2_block_table_runs_into_hi_block_table", "v2_block_table_runs_past_archive",
        "file_table_of_gigabytes", "hash_table_of_gigabytes",
        "v2_hash_table_larger_than_its_entries", "mpk_archive"}) {
    SCOPED_TRACE(name);
    const fs::path archive = kReproducers / name;
    ASSERT_TRUE(fs::is_regular_file(archive));
    const std::optional<std::string> fault = platform::MpqHeaderFault(archive);
    ASSERT_TRUE(fault.has_value());
    platform::MpqArchive opened = platform::MpqArchive::OpenForReading(archive);
    EXPECT_FALSE(opened.IsOpen());
    EXPECT_EQ(opened.Error(), *fault);
  }
}

TEST(MpqHeaderTest, ArchivesTheLibraryMakesStillOpen) {
  TempDir folder;
  const std::vector<MpqFixtureFile> files = {
      {"readme.txt", "text", false, false},
      {"art\\logo.png", RandomBytes(5000, 1), true, false},
      {"sounds\\click.wav", RandomBytes(900, 2), false, true},
  };
  for (int version : {1, 2, 3, 4}) {
    for (bool listfile : {true, false}) {
      for (std::uint32_t maxFileCount : {4u, 64u, 4096u}) {
        SCOPED_TRACE(testing::Message() << "version " << version << ", listfile " << listfile
                                        << ", " << maxFileCount << " files");
        const fs::path archive = folder / "game.mpq";
        MakeMpqArchive(archive, files, {version, listfile, maxFileCount});
        EXPECT_EQ(platform::MpqHeaderFault(archive), std::nullopt);
        platform::MpqArchive opened = platform::MpqArchive::OpenForUpdate(archive);
        ASSERT_TRUE(opened.IsOpen()) << opened.Error();
        EXPECT_TRUE(opened.HasFile("art\\logo.png"));
      }
    }
  }
}

// A version 2 header (44 bytes) with the given table positions and counts, at the start of a
// file of fileSize bytes.
std::array<std::uint8_t, 44> HeaderV2(std::uint32_t archiveSize, std::uint32_t hashPos,
                                      std::uint32_t blockPos, std::uint32_t hashCount,
                                      std::uint32_t blockCount, std::uint64_t hiBlockPos) {
  std::array<std::uint8_t, 44> header{'M', 'P', 'Q', 0x1A, 44};
  auto put = [&](std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) header[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(8, archiveSize, 4);
  put(12, 1, 2);  // format version 2
  put(14, 3, 2);  // sector size 4096
  put(16, hashPos, 4);
  put(20, blockPos, 4);
  put(24, hashCount, 4);
  put(28, blockCount, 4);
  put(32, hiBlockPos, 8);
  return header;
}

TEST(MpqHeaderTest, AVersion2HeaderMustHaveTablesThatFitTogether) {
  struct Case {
    const char* what;
    std::array<std::uint8_t, 44> header;
    bool sound;
  };
  // A file of 1000 bytes: header, hash table of 4 entries at 44, block table of 4 at 108.
  const Case cases[] = {
      {"the tables as the library writes them", HeaderV2(172, 44, 108, 4, 4, 0), true},
      {"a hi-block table after the block table", HeaderV2(180, 44, 108, 4, 4, 172), true},
      {"a hi-block table inside the block table", HeaderV2(180, 44, 108, 4, 4, 120), false},
      {"a hi-block table before the block table", HeaderV2(180, 44, 108, 4, 4, 50), false},
      {"a hi-block table of the wrong size", HeaderV2(200, 44, 108, 4, 4, 172), false},
      {"a block table running past the archive", HeaderV2(400, 44, 108, 4, 4, 0), false},
      {"more hash entries than the file holds", HeaderV2(172, 44, 108, 100, 4, 0), false},
      {"more block entries than the file holds", HeaderV2(172, 44, 108, 4, 100, 0), false},
      {"a hash table with room beyond its entries", HeaderV2(172, 44, 124, 4, 3, 0), false},
      {"a hash table at 0 before the block table", HeaderV2(172, 0, 108, 4, 4, 0), false},
  };
  std::array<std::uint8_t, 44> hugeSectors = HeaderV2(172, 44, 108, 4, 4, 0);
  hugeSectors[14] = 23;  // 512 << 23 does not fit 32 bits: a sector size of 0
  EXPECT_TRUE(platform::MpqHeaderFault(hugeSectors, 0, 1000).has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(!platform::MpqHeaderFault(c.header, 0, 1000).has_value(), c.sound);
  }
}

// A header's first 208 bytes, zero where nothing is put.
class Header {
 public:
  Header() { bytes_ = {'M', 'P', 'Q', 0x1A}; }
  Header& Put(std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes_[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return *this;
  }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }
  std::string Text() const { return {bytes_.begin(), bytes_.end()}; }

 private:
  std::array<std::uint8_t, 208> bytes_{};
};

// Format field 2 or 3 (versions 3 and 4) with 4 hash entries and 4 block entries, the hash
// table right after the header and the block table after it.
Header HeaderV3Or4(std::uint16_t formatField, std::uint32_t headerSize) {
  return Header()
      .Put(4, headerSize, 4)
      .Put(12, formatField, 2)
      .Put(14, 3, 2)
      .Put(16, headerSize, 4)
      .Put(20, headerSize + 64, 4)
      .Put(24, 4, 4)
      .Put(28, 4, 4);
}

TEST(MpqHeaderTest, NoTableMayTakeMoreRoomThanItsEntries) {
  struct Case {
    const char* what;
    Header header;
    bool sound;
  };
  // Version 4 stores the tables' sizes; version 3 takes each to end where the next begins, the
  // last at the archive's end (its 64-bit size, or the 32-bit one in a shorter header).
  const Case cases[] = {
      {"version 4 as the library writes it", HeaderV3Or4(3, 208).Put(68, 64, 8).Put(76, 64, 8),
       true},
      {"version 4 with a compressed hash table", HeaderV3Or4(3, 208).Put(68, 40, 8).Put(76, 64, 8),
       true},
      {"version 4 with a hash table beyond its entries",
       HeaderV3Or4(3, 208).Put(68, 80, 8).Put(76, 64, 8), false},
      {"version 4 with a block table beyond its entries",
       HeaderV3Or4(3, 208).Put(68, 64, 8).Put(76, 80, 8), false},
      {"version 3 as the library writes it", HeaderV3Or4(2, 68).Put(44, 196, 8), true},
      {"version 3 with a block table beyond its entries", HeaderV3Or4(2, 68).Put(44, 212, 8),
       false},
      {"version 3 with a gap after the hash table",
       HeaderV3Or4(2, 68).Put(20, 148, 4).Put(44, 212, 8), false},
      {"a short version 3 header ends at the 32-bit size",
       HeaderV3Or4(2, 44).Put(8, 172, 4).Put(44, 5000, 8), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(!platform::MpqHeaderFault(c.header.Bytes(), 0, 2000).has_value(), c.sound);
  }
}

TEST(MpqHeaderTest, TheHeaderLookedAtIsTheOneTheLibraryTakes) {
  const std::string padding(512 - 208, '\0');
  // Gigabytes of hash entries, harmless where the header is read as version 4 (it stores the
  // size it reads) but allocated whole where it is read as version 1.
  const std::string hugeV4 =
      HeaderV3Or4(3, 208).Put(24, 0x0FFFFFF0, 4).Put(68, 64, 8).Put(76, 64, 8).Text();
  const std::string tooShort = Header().Put(4, 16, 4).Text();
  const std::string damaged = HeaderV3Or4(3, 208).Put(68, 80, 8).Put(76, 64, 8).Text();
  const std::string warcraft3 = std::string("HM3W\0\0\0\0", 8) + std::string(200, '\0');
  const std::string mpk = std::string("MPK\x1A", 4) + std::string(204, '\0');
  struct Case {
    const char* what;
    std::string bytes;
    bool refused;
  };
  const Case cases[] = {
      {"a version 4 header", hugeV4 + padding + std::string(2000, 'x'), false},
      {"a Warcraft III map's header, read as version 1",
       warcraft3 + padding + hugeV4 + std::string(2000, 'x'), true},
      {"a header after one too short to be taken", tooShort + padding + damaged + padding, true},
      {"an MPK archive", mpk + padding, true},
      {"an MPK header in a Warcraft III map, not taken", warcraft3 + padding + mpk + padding,
       false},
  };
  TempDir folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(folder / "patch.mpq", c.bytes);
    EXPECT_EQ(platform::MpqHeaderFault(folder / "patch.mpq").has_value(), c.refused);
  }
}

}  // namespace
