// The archive's own bytes read at given places through one open file: the looks before the
// library reads a file make many reads through one reader, so a read that fails (a stretch
// past the end) must not spoil the ones after it, which would let them pass unlooked at.
#include "platform/mpq/mpq_raw_reader.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(MpqRawReader, ReadsAtEveryPlaceAlsoAfterAReadPastTheEnd) {
  TempDir folder;
  const std::string content = "0123456789" + RandomBytes(5000, 3) + "tail";
  WriteFileBytes(folder / "archive.mpq", content);
  platform::MpqRawReader reader(folder / "archive.mpq");

  struct Case {
    std::uint64_t offset;
    std::size_t length;
    bool reads;
  };
  const Case cases[] = {
      {4000, 20, true},  // forwards
      {2, 3, true},      // and back
      {content.size() - 4, 4, true},
      {content.size() - 3, 4, false},  // one byte past the end
      {5, 5, true},
      {content.size(), 1, false},
      {std::uint64_t{1} << 62, 4, false},
      {~std::uint64_t{0}, 4, false},
      {content.size() - 1, 1, true},
      {0, content.size(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    std::vector<std::uint8_t> bytes(c.length);
    ASSERT_EQ(reader.ReadAt(c.offset, bytes), c.reads);
    if (c.reads) {
      EXPECT_EQ(Text(bytes), content.substr(c.offset, c.length));
    }
  }
}

TEST(MpqRawReader, ReadsLittleEndianWords) {
  TempDir folder;
  WriteFileBytes(folder / "table.bin", std::string("\x01\x02\x03\x04\xff\x00\x00\x80\x07", 9));
  platform::MpqRawReader reader(folder / "table.bin");
  std::vector<std::uint32_t> words;
  ASSERT_TRUE(reader.ReadWordsAt(0, 2, words));
  EXPECT_EQ(words, (std::vector<std::uint32_t>{0x04030201, 0x800000ff}));
  EXPECT_FALSE(reader.ReadWordsAt(4, 2, words));  // the second word is cut off
  ASSERT_TRUE(reader.ReadWordsAt(5, 1, words));
  EXPECT_EQ(words, (std::vector<std::uint32_t>{0x07800000}));
}

TEST(MpqRawReader, AFileThatDoesNotOpenReadsNothing) {
  TempDir folder;
  platform::MpqRawReader reader(folder / "missing.mpq");
  std::vector<std::uint8_t> bytes(1);
  EXPECT_FALSE(reader.ReadAt(0, bytes));
}

}  // namespace
