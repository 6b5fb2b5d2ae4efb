// Archives whose header would make StormLib abort the program or allocate gigabytes are
// refused before the library sees them; every archive the library makes still opens. The
// damaged ones are the fuzzer's reproducers (fuzz/crashes/patch_archive_fuzz/).
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/mpq_archive.h"
#include "platform/mpq_header.h"
#include "support/mpq_fixture_storm.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kReproducers = fs::path(VEYRMOOR_SOURCE_DIR) / "fuzz/crashes/patch_archive_fuzz";

TEST(MpqHeaderTest, DamagedHeadersAreRefusedBeforeTheLibraryReadsThem) {
  for (const char* name :
       {"v2_block_table_runs_into_hi_block_table", "v2_block_table_runs_past_archive",
        "file_table_of_gigabytes", "hash_table_of_gigabytes"}) {
    SCOPED_TRACE(name);
    const fs::path archive = kReproducers / name;
    ASSERT_TRUE(fs::is_regular_file(archive));
    EXPECT_TRUE(platform::MpqHeaderFault(archive).has_value());
    platform::MpqArchive opened = platform::MpqArchive::OpenForReading(archive);
    EXPECT_FALSE(opened.IsOpen());
    EXPECT_NE(opened.Error().find("header is damaged"), std::string::npos) << opened.Error();
  }
}

TEST(MpqHeaderTest, ArchivesTheLibraryMakesStillOpen) {
  TempDir folder;
  const std::vector<MpqFixtureFile> files = {
      {"readme.txt", "text", false, false},
      {"art\\logo.png", FixtureBytes(5000, 1), true, false},
      {"sounds\\click.wav", FixtureBytes(900, 2), false, true},
  };
  for (int version : {1, 2}) {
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
  };
  std::array<std::uint8_t, 44> hugeSectors = HeaderV2(172, 44, 108, 4, 4, 0);
  hugeSectors[14] = 23;  // 512 << 23 does not fit 32 bits: a sector size of 0
  EXPECT_TRUE(platform::MpqHeaderFault(hugeSectors, 0, 1000).has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(!platform::MpqHeaderFault(c.header, 0, 1000).has_value(), c.sound);
  }
}

}  // namespace
