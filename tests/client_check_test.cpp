// The checker's verdicts on files around its block size, where a reader that hands blocks over
// to the hasher could lose or repeat one.
#include "update/repair/client_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/trust/sha256.h"
#include "support/temp_dir.h"

using namespace update;

namespace {

namespace fs = std::filesystem;
// Taken from the checker itself, so the sizes tried below follow the block size if it changes.
constexpr std::size_t kBlock = FileChecker::kBlockSize;

// Hashes the bytes in one piece, so the expected digest does not depend on how the checker cuts a
// file into blocks.
platform::Sha256Digest HashOf(const std::string& bytes) {
  platform::Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return hash.Final();
}

TEST(ClientCheck, JudgesFilesOfEverySizeAroundTheBlock) {
  TempDir folder;
  FileChecker checker;  // one checker for all, as a whole check uses it
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock}) {
    SCOPED_TRACE(size);
    const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
    const fs::path file = folder / "file";
    WriteFileBytes(file, bytes);
    std::uint64_t lastProgress = 0;
    // The digest is that of the undamaged bytes in each call, so a verdict can change only through
    // the listed size or what lies on disk.
    const auto check = [&](std::uint64_t listedSize) {
      lastProgress = 0;
      return checker.Check(file, listedSize, HashOf(bytes), [&](std::uint64_t hashed) {
        // Progress is the total hashed so far, not a step: it may repeat but not go back, and
        // after a right file it equals the size.
        EXPECT_GE(hashed, lastProgress);
        lastProgress = hashed;
        return true;
      });
    };
    EXPECT_EQ(check(size), FileVerdict::kRight);
    EXPECT_EQ(lastProgress, size);
    // The digest still matches here, so the wrong length alone must decide the verdict.
    EXPECT_EQ(check(size + 1), FileVerdict::kWrongSize);
    if (size > 0) {
      std::string damaged = bytes;
      // Flipping one bit keeps the length, so only the hash can show the damage. An empty file has
      // no byte to flip.
      damaged[size - 1] ^= 0x20;  // the last byte: the end of the last block counts too
      WriteFileBytes(file, damaged);
      EXPECT_EQ(check(size), FileVerdict::kWrongHash);
    }
    fs::remove(file);
    EXPECT_EQ(check(size), FileVerdict::kMissing);
    // A folder under the file's name counts as missing too. It is removed afterwards, as the next
    // size writes a file there.
    fs::create_directory(file);
    EXPECT_EQ(check(size), FileVerdict::kMissing);
    fs::remove(file);
  }
}

TEST(ClientCheck, StopsWhenAsked) {
  TempDir folder;
  const std::string bytes = RandomBytes(4 * kBlock, 5);
  WriteFileBytes(folder / "large", bytes);
  WriteFileBytes(folder / "small", "small");
  const std::vector<ClientFile> files = {{"large", bytes.size(), HashOf(bytes)},
                                         {"small", 5, HashOf("small")}};
  // The first call returns true and the second false, so the check ends inside the four blocks of
  // the large file.
  int calls = 0;
  EXPECT_EQ(CheckClientFiles(folder.Path().string(), files,
                             [&](std::size_t, std::uint64_t) { return ++calls < 2; }),
            std::nullopt);
  EXPECT_EQ(calls, 2) << "stopped in the middle of the large file";
  // A stopped check gives no result at all, while a finished one gives a list, empty when every
  // file is right.
  const auto wrong = CheckClientFiles(folder.Path().string(), files,
                                      [](std::size_t, std::uint64_t) { return true; });
  ASSERT_TRUE(wrong.has_value());
  EXPECT_TRUE(wrong->empty());
}

}  // namespace
