// The archive class against real archives made by StormLib: every old and new file must read
// back byte for byte from a fresh open after an update, a compaction and a close.
#include <StormLib.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "platform/mpq/mpq_archive.h"
#include "support/file_size_limit_posix.h"
#include "support/mpq_fixture_storm.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The kinds of files a game's archives hold, under names with folders.
std::vector<MpqFixtureFile> OldFiles() {
  return {
      {"readme.txt", "plain text, stored as it is", false, false},
      {"art\\logo.png", std::string(20000, 'L') + RandomBytes(5000, 1), true, false},
      {"sounds\\click.wav", RandomBytes(9000, 2), false, true},
      {"data\\units.dbc", std::string(30000, 'U') + RandomBytes(100, 3), true, true},
      {"empty.txt", "", false, false},
  };
}

struct ArchiveKind {
  int formatVersion;
  bool listfile;
};

// Without a listfile the library does not know every name and declines to compact.
platform::MpqArchive::Compaction ExpectedCompaction(const ArchiveKind& kind) {
  return kind.listfile ? platform::MpqArchive::Compaction::Done
                       : platform::MpqArchive::Compaction::NamesUnknown;
}

class MpqArchiveUpdate : public ::testing::TestWithParam<ArchiveKind> {};

TEST_P(MpqArchiveUpdate, OldAndNewFilesReadBackAfterCompactAndClose) {
  TempDir folder;
  const std::filesystem::path path = folder / "extra.mpq";
  MakeMpqArchive(path, OldFiles(), {GetParam().formatVersion, GetParam().listfile, 16});

  const std::string replacement = RandomBytes(4000, 7);
  const std::string added = RandomBytes(70000, 8);
  {
    platform::MpqArchive archive = platform::MpqArchive::OpenForUpdate(path);
    ASSERT_TRUE(archive.IsOpen()) << archive.Error();
    ASSERT_TRUE(archive.AddFile("sounds\\click.wav", Bytes(replacement))) << archive.Error();
    ASSERT_TRUE(archive.AddFile("sounds\\new click.wav", Bytes(added))) << archive.Error();
    ASSERT_TRUE(archive.AddFile("docs\\zipped.txt", Bytes(std::string(5000, 'z')), true))
        << archive.Error();
    ASSERT_EQ(archive.Compact(), ExpectedCompaction(GetParam())) << archive.Error();
    ASSERT_TRUE(archive.Close()) << archive.Error();
  }

  for (const MpqFixtureFile& old : OldFiles()) {
    if (old.name == "sounds\\click.wav") continue;
    EXPECT_EQ(ReadMpqFile(path, old.name), old.bytes) << old.name;
  }
  EXPECT_EQ(ReadMpqFile(path, "sounds\\click.wav"), replacement);
  EXPECT_EQ(ReadMpqFile(path, "sounds\\new click.wav"), added);
  EXPECT_EQ(ReadMpqFile(path, "docs\\zipped.txt"), std::string(5000, 'z'));
  // Names are matched without regard to letter case and separators stay backslashes.
  EXPECT_EQ(ReadMpqFile(path, "SOUNDS\\NEW CLICK.WAV"), added);
  EXPECT_EQ(ReadMpqFile(path, "sounds/new click.wav"), std::nullopt);
}

TEST_P(MpqArchiveUpdate, DestructorKeepsAddedFilesWithoutCompacting) {
  TempDir folder;
  const std::filesystem::path path = folder / "extra.mpq";
  MakeMpqArchive(path, OldFiles(), {GetParam().formatVersion, GetParam().listfile, 16});
  const std::string big = RandomBytes(50000, 9);
  {
    platform::MpqArchive archive = platform::MpqArchive::OpenForUpdate(path);
    ASSERT_TRUE(archive.AddFile("art\\logo.png", Bytes(big))) << archive.Error();
  }
  const auto sizeAfterReplace = std::filesystem::file_size(path);
  EXPECT_EQ(ReadMpqFile(path, "art\\logo.png"), big);
  EXPECT_EQ(ReadMpqFile(path, "readme.txt"), "plain text, stored as it is");

  // The replaced file's old bytes are still in there; only compaction drops them.
  {
    platform::MpqArchive archive = platform::MpqArchive::OpenForUpdate(path);
    ASSERT_EQ(archive.Compact(), ExpectedCompaction(GetParam())) << archive.Error();
    ASSERT_TRUE(archive.Close()) << archive.Error();
  }
  if (GetParam().listfile) {
    EXPECT_LT(std::filesystem::file_size(path), sizeAfterReplace);
  }
  for (const MpqFixtureFile& old : OldFiles()) {
    if (old.name != "art\\logo.png") {
      EXPECT_EQ(ReadMpqFile(path, old.name), old.bytes) << old.name;
    }
  }
  EXPECT_EQ(ReadMpqFile(path, "art\\logo.png"), big);
}

TEST_P(MpqArchiveUpdate, AddingOnlyLeavesNothingToReclaim) {
  TempDir folder;
  const std::filesystem::path path = folder / "extra.mpq";
  MakeMpqArchive(path, OldFiles(), {GetParam().formatVersion, GetParam().listfile, 16});
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  const std::string added = RandomBytes(30000, 10);
  {
    platform::MpqArchive archive = platform::MpqArchive::OpenForUpdate(path);
    ASSERT_TRUE(archive.AddFile("new\\one.bin", Bytes(added))) << archive.Error();
    ASSERT_TRUE(archive.AddFile("new\\two.bin", Bytes("two"), true)) << archive.Error();
    EXPECT_EQ(archive.Compact(), platform::MpqArchive::Compaction::NothingToReclaim);
    ASSERT_TRUE(archive.Close()) << archive.Error();
  }
  // Compaction would have written a new file in the old one's place.
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadMpqFile(path, "new\\one.bin"), added);
  EXPECT_EQ(ReadMpqFile(path, "new\\two.bin"), "two");
  for (const MpqFixtureFile& old : OldFiles()) {
    EXPECT_EQ(ReadMpqFile(path, old.name), old.bytes) << old.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, MpqArchiveUpdate,
                         ::testing::Values(ArchiveKind{1, true}, ArchiveKind{1, false},
                                           ArchiveKind{2, true}, ArchiveKind{2, false}),
                         [](const auto& info) {
                           return "v" + std::to_string(info.param.formatVersion) +
                                  (info.param.listfile ? "_listfile" : "_no_listfile");
                         });

// The undo record of an install holds the regions RegionsUpdatesMayOverwrite() names and
// nothing else; any other byte below the old end that an update changes would be lost.
TEST(MpqArchive, UpdatesWriteOnlyWhereTheArchiveSaysTheyMay) {
  struct Update {
    std::string title;
    std::function<void(platform::MpqArchive&, const std::filesystem::path&, bool listfile)> run;
  };
  const std::vector<Update> updates = {
      {"new files, past the file table's size",
       [](platform::MpqArchive& archive, const std::filesystem::path&, bool listfile) {
         // Without a listfile the library cannot grow the table: it does not know every name.
         for (int i = 0; i < (listfile ? 40 : 8); ++i) {
           ASSERT_TRUE(archive.AddFile("new\\" + std::to_string(i), Bytes(RandomBytes(3000, i))))
               << archive.Error();
         }
         ASSERT_TRUE(archive.Close()) << archive.Error();
       }},
      {"the file stored last replaced, smaller",
       [](platform::MpqArchive& archive, const std::filesystem::path&, bool) {
         ASSERT_TRUE(archive.AddFile("data\\units.dbc", Bytes("small"))) << archive.Error();
         ASSERT_TRUE(archive.Close()) << archive.Error();
       }},
      {"the file stored last replaced on a full disk, then abandoned",
       [](platform::MpqArchive& archive, const std::filesystem::path& path, bool) {
         {
           FileSizeLimit limit(std::filesystem::file_size(path) + 3000);
           EXPECT_FALSE(archive.AddFile("data\\units.dbc", Bytes(RandomBytes(50000, 1))));
         }
         // The failed replacement dropped the old file from the library's tables in memory;
         // closing normally would write its listfile over that file's data.
         archive.Abandon();
       }},
  };
  const std::vector<MpqFixtureOptions> kinds = {
      {1, true, 16, false}, {1, false, 16, false}, {2, true, 16, true}, {2, false, 16, false}};
  for (const MpqFixtureOptions& kind : kinds) {
    for (const Update& update : updates) {
      SCOPED_TRACE("v" + std::to_string(kind.formatVersion) + (kind.listfile ? " listfile" : "") +
                   (kind.attributes ? " attributes" : "") + ": " + update.title);
      TempDir folder;
      const std::filesystem::path path = folder / "game.mpq";
      MakeMpqArchive(path, OldFiles(), kind);
      const std::string before = ReadFileBytes(path);
      std::vector<platform::FileRegion> regions;
      {
        platform::MpqArchive archive = platform::MpqArchive::OpenForUpdate(path);
        ASSERT_TRUE(archive.IsOpen()) << archive.Error();
        regions = archive.RegionsUpdatesMayOverwrite();
        update.run(archive, path, kind.listfile);
      }
      const std::string after = ReadFileBytes(path);
      const auto saved = [&](std::size_t at) {
        return std::any_of(regions.begin(), regions.end(), [&](const platform::FileRegion& r) {
          return at >= r.offset && at - r.offset < r.length;
        });
      };
      std::size_t unsaved = 0;
      for (std::size_t at = 0; at < before.size(); ++at) {
        if ((at >= after.size() || after[at] != before[at]) && !saved(at)) ++unsaved;
      }
      EXPECT_EQ(unsaved, 0u);
      // The tail saved is the archive's own bookkeeping, not its files' data.
      std::uint64_t savedBytes = 0;
      for (const platform::FileRegion& region : regions) savedBytes += region.length;
      EXPECT_LT(savedBytes, before.size() / 4);
    }
  }
}

TEST(MpqArchive, CompactionNeverWritesTheArchiveItReplaces) {
  TempDir folder;
  const std::filesystem::path path = folder / "game.mpq";
  MakeMpqArchive(path, OldFiles(), {1, true, 16, true});
  const std::string replacement = RandomBytes(3000, 5);
  platform::MpqArchive archive = platform::MpqArchive::OpenForUpdate(path);
  ASSERT_TRUE(archive.AddFile("sounds\\click.wav", Bytes(replacement))) << archive.Error();
  ASSERT_TRUE(archive.Flush()) << archive.Error();
  EXPECT_EQ(archive.ReclaimableBytes(), 9000u);  // the old click.wav
  // A second name of the archive as it stands flushed, to see whether the compaction touches it.
  std::filesystem::create_hard_link(path, folder / "witness.mpq");
  const std::string flushed = ReadFileBytes(path);

  ASSERT_EQ(archive.Compact(), platform::MpqArchive::Compaction::Done) << archive.Error();
  EXPECT_EQ(archive.ReclaimableBytes(), 0u);
  ASSERT_TRUE(archive.Close()) << archive.Error();

  EXPECT_TRUE(ReadFileBytes(folder / "witness.mpq") == flushed);
  EXPECT_LT(std::filesystem::file_size(path), flushed.size());
  EXPECT_EQ(FileNamesIn(folder.Path()), (std::vector<std::string>{"game.mpq", "witness.mpq"}));
  for (const MpqFixtureFile& old : OldFiles()) {
    EXPECT_TRUE(ReadMpqFile(path, old.name) ==
                (old.name == "sounds\\click.wav" ? replacement : old.bytes))
        << old.name;
  }
}

TEST(MpqArchive, FileTableGrowsUpToTheAllowedMaximum) {
  TempDir folder;
  const std::filesystem::path path = folder / "small.mpq";
  MakeMpqArchive(path, {{"a.txt", "a"}}, {1, true, 4});

  platform::MpqArchive archive = platform::MpqArchive::OpenForUpdate(path, 100);
  ASSERT_TRUE(archive.IsOpen()) << archive.Error();
  for (int i = 0; i < 60; ++i) {
    std::string name = "many\\file" + std::to_string(i) + ".txt";
    ASSERT_TRUE(archive.AddFile(name, Bytes(name))) << name << ": " << archive.Error();
  }
  ASSERT_TRUE(archive.Close()) << archive.Error();
  for (int i = 0; i < 60; ++i) {
    std::string name = "many\\file" + std::to_string(i) + ".txt";
    EXPECT_EQ(ReadMpqFile(path, name), name);
  }
  EXPECT_EQ(ReadMpqFile(path, "a.txt"), "a");

  platform::MpqArchive capped = platform::MpqArchive::OpenForUpdate(path, MpqMaxFileCount(path));
  bool refused = false;
  for (int i = 0; i < 200 && !refused; ++i) {
    refused = !capped.AddFile("more\\" + std::to_string(i), Bytes("x"));
  }
  EXPECT_TRUE(refused);
  EXPECT_FALSE(capped.Error().empty());
}

TEST(MpqArchive, OpenFailuresCarryTheReason) {
  TempDir folder;
  WriteFileBytes(folder / "not-an-archive.mpq", std::string(4096, 'n'));
  struct Case {
    std::filesystem::path path;
    std::string reason;
  };
  for (const Case& c : {Case{folder / "missing.mpq", "No such file or directory"},
                        Case{folder / "not-an-archive.mpq", "Not an MPQ archive"}}) {
    platform::MpqArchive forUpdate = platform::MpqArchive::OpenForUpdate(c.path);
    EXPECT_FALSE(forUpdate.IsOpen());
    EXPECT_EQ(forUpdate.Error(), c.reason) << c.path;
    platform::MpqArchive forReading = platform::MpqArchive::OpenForReading(c.path);
    EXPECT_FALSE(forReading.IsOpen());
    EXPECT_EQ(forReading.Error(), c.reason) << c.path;
  }
  // Opening never creates the archive.
  EXPECT_FALSE(std::filesystem::exists(folder / "missing.mpq"));
}

TEST(MpqArchive, FailedOpensLeaveTheProcessDescriptorsAlone) {
  // The archive library closes descriptor 0 when a file does not open; in the launcher that
  // descriptor may be a connection or a file by then.
  TempDir folder;
  int probe = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(probe, 0);
  int saved = ::dup(0);
  ASSERT_EQ(::dup2(probe, 0), 0);
  platform::MpqArchive::OpenForUpdate(folder / "missing.mpq");
  platform::MpqArchive::OpenForReading(folder / "missing.mpq");
  platform::MpqArchive::Create(folder / "no-folder" / "new.mpq", 1, 16);
  platform::MpqArchive::Create(folder / "new.mpq", 1, 16).Close();
  EXPECT_NE(::fcntl(0, F_GETFD), -1) << "descriptor 0 was closed";
  ::dup2(saved, 0);
  ::close(saved);
  ::close(probe);
}

TEST(MpqArchive, ReadsFilesOfThisArchiveByName) {
  TempDir folder;
  const std::filesystem::path path = folder / "patch.mpq";
  MakeMpqArchive(path, OldFiles(), {2, true, 16});
  platform::MpqArchive archive = platform::MpqArchive::OpenForReading(path);
  ASSERT_TRUE(archive.IsOpen()) << archive.Error();
  for (const MpqFixtureFile& file : OldFiles()) {
    platform::MpqFile opened = archive.OpenFile(file.name);
    ASSERT_TRUE(opened.IsOpen()) << file.name << ": " << opened.Error();
    EXPECT_EQ(opened.Size(), file.bytes.size());
    std::vector<std::uint8_t> bytes{1, 2, 3};
    ASSERT_TRUE(opened.ReadAll(bytes)) << opened.Error();
    EXPECT_EQ(Text(bytes), file.bytes) << file.name;
    // A second read gives the whole file again.
    ASSERT_TRUE(opened.ReadAll(bytes));
    EXPECT_EQ(Text(bytes), file.bytes) << file.name;
  }
  EXPECT_FALSE(archive.OpenFile("no\\such.file").IsOpen());
  EXPECT_FALSE(archive.OpenFile("").IsOpen());
  EXPECT_TRUE(archive.HasFile("art\\logo.png"));
  EXPECT_FALSE(archive.HasFile("art\\logo.jpg"));
  EXPECT_FALSE(archive.AddFile("x", Bytes("x")));  // opened for reading only
}

TEST(MpqArchive, FilesClaimingMoreStoredBytesThanTheyCanHoldAreNotRead) {
  // The fuzzer's archive whose listfile, which the library reads while opening the archive,
  // claims more stored bytes than its size (the fuzzer's archives whose install script does so
  // are in TheFuzzersArchivesAreRefusedSayingWhy).
  TempDir folder;
  const std::filesystem::path path = folder / "patch.mpq";
  std::filesystem::copy_file(
      std::filesystem::path(VEYRMOOR_SOURCE_DIR) /
          "fuzz/crashes/patch_archive_fuzz/listfile_stores_more_than_its_size",
      path);
  for (bool update : {false, true}) {
    platform::MpqArchive archive = update ? platform::MpqArchive::OpenForUpdate(path)
                                          : platform::MpqArchive::OpenForReading(path);
    EXPECT_FALSE(archive.IsOpen());
    EXPECT_NE(archive.Error().find("more stored bytes"), std::string::npos) << archive.Error();
  }
}

// Files of every kind the looks before a read pass: compressed in sectors, encrypted (with
// and without the key that depends on the file's place), with sector checksums, kept in one
// piece, in both formats, with and without a listfile.
TEST(MpqArchive, FilesInSectorsOfEveryKindRead) {
  const std::vector<MpqFixtureFile> files = {
      {"plain.bin", std::string(9000, 'P') + RandomBytes(9000, 5), true, false},
      {"secret.bin", std::string(9000, 'S') + RandomBytes(9000, 6), true, true},
      {"fixed.bin", std::string(9000, 'F') + RandomBytes(9000, 7), true, true, true},
      {"checked.bin", std::string(9000, 'C') + RandomBytes(9000, 8), true, false, false, true},
      {"both.bin", std::string(9000, 'B') + RandomBytes(9000, 9), true, true, true, true},
      {"one.bin", "a sector and no more", true, true},
      // In one piece, compressed about as far as deflate goes.
      {"whole.bin", std::string(200000, 'W'), true, true, true, false, true},
      {"whole.txt", "stored as it is", false, false, false, false, true},
      // bzip2, which is decoded once before the library reads it.
      {"bzip2.bin", std::string(9000, 'Z') + RandomBytes(9000, 10), true, true, true, true, false,
       true},
      {"bzip2-whole.bin", std::string(9000, 'z') + RandomBytes(9000, 11), true, false, false, false,
       true, true},
  };
  TempDir folder;
  for (const ArchiveKind kind :
       {ArchiveKind{1, true}, ArchiveKind{1, false}, ArchiveKind{2, true}, ArchiveKind{2, false}}) {
    SCOPED_TRACE("v" + std::to_string(kind.formatVersion) + (kind.listfile ? " listfile" : ""));
    const std::filesystem::path path = folder / "patch.mpq";
    MakeMpqArchive(path, files, {kind.formatVersion, kind.listfile, 16});
    platform::MpqArchive archive = platform::MpqArchive::OpenForReading(path);
    ASSERT_TRUE(archive.IsOpen()) << archive.Error();
    for (const MpqFixtureFile& file : files) {
      platform::MpqFile opened = archive.OpenFile(file.name);
      std::vector<std::uint8_t> bytes;
      ASSERT_TRUE(opened.ReadAll(bytes)) << file.name << ": " << opened.Error();
      EXPECT_EQ(Text(bytes), file.bytes) << file.name;
    }
    EXPECT_EQ(archive.ListFiles().size(), kind.listfile ? files.size() : 0);
  }
}

// A file's sector table decides how the library reads the file; one that does not fit the
// file is refused before the library reads any of it. The file has 5 sectors of 4 KiB, so its
// table has 6 entries, 7 with the checksum entry; the first gives the table's own length.
TEST(MpqArchive, FilesWhoseSectorTableDoesNotFitAreNotRead) {
  struct Case {
    const char* what;
    bool encrypted;
    bool checksums;
    std::size_t entry;
    std::function<std::uint32_t(std::uint32_t)> change;
  };
  const Case cases[] = {
      // The library would read 27 bytes into a buffer of 24.
      {"a length that is no whole entry", false, false, 0, [](std::uint32_t) { return 27; }},
      {"a longer length", false, false, 0, [](std::uint32_t) { return 28; }},
      {"a shorter length", false, false, 0, [](std::uint32_t) { return 20; }},
      {"sectors out of order", false, false, 2, [](std::uint32_t) { return 24; }},
      {"an empty sector", false, false, 3, [](std::uint32_t) { return 0; }},
      {"the last sector past the stored bytes", false, false, 5,
       [](std::uint32_t v) { return v + 1; }},
      {"the checksums past the stored bytes", false, true, 6,
       [](std::uint32_t v) { return v + 0x100; }},
      {"the checksums before the last sector", false, true, 6,
       [](std::uint32_t v) { return v - 0x100; }},
      // Encrypted, a changed bit gives a different table once decrypted.
      {"an encrypted table changed", true, false, 0, [](std::uint32_t v) { return v ^ 1; }},
  };
  TempDir folder;
  const std::filesystem::path path = folder / "patch.mpq";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string content = RandomBytes(3000, 11) + std::string(17000, 'x');
    MakeMpqArchive(path,
                   {{"big.bin", content, true, c.encrypted, false, c.checksums},
                    {"small.txt", "still fine", true, false}},
                   {1, true, 16});
    const std::uint64_t at = MpqFileOffset(path, "big.bin") + 4 * c.entry;
    {
      std::fstream stream(path, std::ios::binary | std::ios::in | std::ios::out);
      std::uint8_t word[4] = {};
      stream.seekg(static_cast<std::streamoff>(at));
      stream.read(reinterpret_cast<char*>(word), 4);
      const std::uint32_t old =
          word[0] | word[1] << 8 | word[2] << 16 | std::uint32_t{word[3]} << 24;
      const std::uint32_t changed = c.change(old);
      for (int i = 0; i < 4; ++i) word[i] = static_cast<std::uint8_t>(changed >> (8 * i));
      stream.seekp(static_cast<std::streamoff>(at));
      stream.write(reinterpret_cast<const char*>(word), 4);
      ASSERT_TRUE(stream.flush());
    }
    platform::MpqArchive archive = platform::MpqArchive::OpenForReading(path);
    ASSERT_TRUE(archive.IsOpen()) << archive.Error();
    platform::MpqFile file = archive.OpenFile("big.bin");
    ASSERT_TRUE(file.IsOpen()) << file.Error();
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(file.ReadAll(bytes));
    EXPECT_NE(file.Error().find("sector"), std::string::npos) << file.Error();
    EXPECT_TRUE(bytes.empty());
    // The archive's other files are not affected.
    platform::MpqFile small = archive.OpenFile("small.txt");
    ASSERT_TRUE(small.ReadAll(bytes)) << small.Error();
    EXPECT_EQ(Text(bytes), "still fine");
  }
}

// Every compressed sector's mask is looked at before the library reads the file, the last
// sector's as much as the first: the looks read the sectors one after another through one
// open file. The file has 5 sectors of 4 KiB, each compressed with zlib.
TEST(MpqArchive, AForbiddenCompressionInAnySectorIsRefused) {
  struct Case {
    std::uint32_t sector;
    std::uint8_t mask;
    const char* reason;
  };
  constexpr std::uint8_t kHuffman = 0x01;
  constexpr std::uint8_t kLzma = 0x12;  // only later formats have it; this archive is format 1
  const Case cases[] = {
      {0, kHuffman, "Huffman"}, {2, kHuffman, "Huffman"}, {4, kHuffman, "Huffman"},
      {1, kLzma, "LZMA"},       {4, kLzma, "LZMA"},
  };
  TempDir folder;
  const std::filesystem::path path = folder / "patch.mpq";
  for (const Case& c : cases) {
    SCOPED_TRACE("sector " + std::to_string(c.sector) + ": " + c.reason);
    const std::string content = RandomBytes(3000, 12) + std::string(17000, 'y');
    MakeMpqArchive(path, {{"big.bin", content, true, false}, {"small.txt", "still fine", true}},
                   {1, true, 16});
    const std::uint64_t start = MpqFileOffset(path, "big.bin");
    {
      std::fstream stream(path, std::ios::binary | std::ios::in | std::ios::out);
      std::uint8_t table[6 * 4] = {};
      stream.seekg(static_cast<std::streamoff>(start));
      stream.read(reinterpret_cast<char*>(table), sizeof(table));
      const std::uint8_t* entry = table + 4 * c.sector;
      const std::uint32_t begin =
          entry[0] | entry[1] << 8 | entry[2] << 16 | std::uint32_t{entry[3]} << 24;
      const std::uint8_t* next = entry + 4;
      const std::uint32_t end =
          next[0] | next[1] << 8 | next[2] << 16 | std::uint32_t{next[3]} << 24;
      ASSERT_LT(end - begin, 4096u) << "the sector must be compressed";
      stream.seekp(static_cast<std::streamoff>(start + begin));
      stream.write(reinterpret_cast<const char*>(&c.mask), 1);
      ASSERT_TRUE(stream.flush());
    }
    platform::MpqArchive archive = platform::MpqArchive::OpenForReading(path);
    ASSERT_TRUE(archive.IsOpen()) << archive.Error();
    platform::MpqFile file = archive.OpenFile("big.bin");
    ASSERT_TRUE(file.IsOpen()) << file.Error();
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(file.ReadAll(bytes));
    EXPECT_NE(file.Error().find(c.reason), std::string::npos) << file.Error();
    platform::MpqFile small = archive.OpenFile("small.txt");
    ASSERT_TRUE(small.ReadAll(bytes)) << small.Error();
    EXPECT_EQ(Text(bytes), "still fine");
  }
}

// The library allocates a buffer for a whole file before reading any of it in two cases: a
// file kept in one piece (its claimed size), and a piece of an incremental patch (the size a
// block in front of its data gives). Archives whose files would have it allocate gigabytes so
// are refused before the library reads them: one-piece files made to claim more than their
// stored bytes can give here, the fuzzer's patches of incremental pieces in
// TheFuzzersArchivesAreRefusedSayingWhy.
TEST(MpqArchive, FilesThatWouldHaveTheLibraryAllocateGigabytesAreNotRead) {
  // 5000 bytes of one letter compress to a few dozen. An entry that claims 2 GB no longer
  // opens at all once the library has written the table, so the claim here is 1 MB.
  constexpr DWORD kClaim = 1 << 20;
  TempDir folder;
  const std::filesystem::path path = folder / "patch.mpq";
  for (bool compressed : {true, false}) {
    SCOPED_TRACE(compressed ? "compressed" : "stored as it is");
    MakeMpqArchive(path,
                   {{"whole.bin", std::string(5000, 'W'), compressed, false, false, false, true}});
    {
      // The file table as the library holds it, written back with the claim changed.
      HANDLE handle = nullptr;
      ASSERT_TRUE(SFileOpenArchive(path.c_str(), 0, 0, &handle));
      auto* archive = static_cast<TMPQArchive*>(handle);
      for (DWORD i = 0; i < archive->dwFileTableSize; ++i) {
        TFileEntry& entry = archive->pFileTable[i];
        if ((entry.dwFlags & MPQ_FILE_SINGLE_UNIT) != 0) entry.dwFileSize = kClaim;
      }
      archive->dwFlags |= MPQ_FLAG_CHANGED;
      ASSERT_TRUE(SFileCloseArchive(handle));
    }
    platform::MpqArchive archive = platform::MpqArchive::OpenForReading(path);
    ASSERT_TRUE(archive.IsOpen()) << archive.Error();
    platform::MpqFile file = archive.OpenFile("whole.bin");
    ASSERT_EQ(file.Size(), kClaim) << file.Error();
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(file.ReadAll(bytes));
    EXPECT_NE(file.Error().find("one piece"), std::string::npos) << file.Error();
  }
}

// Where the fuzzer's archives (fuzz/crashes/patch_archive_fuzz/) stop, and why.
struct ScriptRefusal {
  std::string stage;  // "archive" (it does not open), "file" (the script does not open), "read"
  std::string error;
};

ScriptRefusal RefusalOfScriptIn(const std::string& input) {
  const std::filesystem::path path =
      std::filesystem::path(VEYRMOOR_SOURCE_DIR) / "fuzz/crashes/patch_archive_fuzz" / input;
  platform::MpqArchive archive = platform::MpqArchive::OpenForReading(path);
  if (!archive.IsOpen()) return {"archive", archive.Error()};
  platform::MpqFile file = archive.OpenFile("install_info.txt");
  if (!file.IsOpen()) return {"file", file.Error()};
  std::vector<std::uint8_t> bytes;
  if (file.ReadAll(bytes)) return {"nowhere", ""};
  return {"read", file.Error()};
}

// The fuzzer's archives on which the library would allocate gigabytes, read or write outside
// its buffers, end the program, or never end. Each opens (but one), and its install script is
// refused before the library reads it, saying why.
TEST(MpqArchive, TheFuzzersArchivesAreRefusedSayingWhy) {
  struct Case {
    const char* input;
    const char* stage;  // empty: either stage
    const char* reason;
  };
  const Case cases[] = {
      // A script kept in one piece that claims 4 GB of stored bytes, which the library would
      // allocate before reading any.
      {"file_stores_more_than_the_archive", "read", "more stored bytes"},
      // Uncompressed, and claiming more stored bytes than its size, which the library would
      // read into a buffer of that size.
      {"uncompressed_file_stores_more_than_its_size", "read", "more stored bytes"},
      // Pieces of incremental patches, whose size block in front of the data the library
      // allocates before reading.
      {"incremental_patch_file_in_one_piece", "read", "incremental patch"},
      {"incremental_patch_file_of_gigabytes", "read", "incremental patch"},
      // The format 1 reader ends the program on data said to be compressed with LZMA (only
      // later formats have it); the Huffman decoder writes outside its tree on crafted data.
      {"lzma_in_a_format_1_archive", "read", "LZMA"},
      {"huffman_tree_written_outside", "read", "Huffman"},
      // The library overran its buffer for this sector table.
      {"sector_table_of_odd_length", "", "sector table"},
      // The library's bzip2 reader calls the decoder for ever on a stream that does not end.
      {"bzip2_stream_that_never_ends", "read", "bzip2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const ScriptRefusal refusal = RefusalOfScriptIn(c.input);
    if (*c.stage != '\0') {
      EXPECT_EQ(refusal.stage, c.stage) << refusal.error;
    }
    EXPECT_NE(refusal.stage, "nowhere");
    EXPECT_NE(refusal.error.find(c.reason), std::string::npos) << refusal.error;
  }
}

TEST(MpqArchive, ListsTheNamesItsListfileKnows) {
  TempDir folder;
  MakeMpqArchive(folder / "listed.mpq", OldFiles(), {1, true, 16});
  MakeMpqArchive(folder / "unlisted.mpq", OldFiles(), {1, false, 16});
  platform::MpqArchive listed = platform::MpqArchive::OpenForReading(folder / "listed.mpq");
  std::vector<std::string> names = listed.ListFiles();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"art\\logo.png", "data\\units.dbc", "empty.txt",
                                             "readme.txt", "sounds\\click.wav"}));
  platform::MpqArchive unlisted = platform::MpqArchive::OpenForReading(folder / "unlisted.mpq");
  EXPECT_TRUE(unlisted.ListFiles().empty());
}

TEST(MpqArchive, CreatedArchivesOfBothFormatsHoldTheirFiles) {
  TempDir folder;
  for (int version : {1, 2}) {
    const std::filesystem::path path = folder / ("new" + std::to_string(version) + ".mpq");
    platform::MpqArchive archive = platform::MpqArchive::Create(path, version, 32);
    ASSERT_TRUE(archive.IsOpen()) << archive.Error();
    ASSERT_TRUE(archive.AddFile("a\\b.txt", Bytes("b"), true)) << archive.Error();
    ASSERT_TRUE(archive.Close()) << archive.Error();
    EXPECT_EQ(ReadMpqFile(path, "a\\b.txt"), "b");
  }
  EXPECT_FALSE(platform::MpqArchive::Create(folder / "v3.mpq", 3, 32).IsOpen());
}

TEST(MpqArchive, AFullDiskFailsTheAddWithTheSystemsReason) {
  TempDir folder;
  const std::filesystem::path path = folder / "extra.mpq";
  MakeMpqArchive(path, OldFiles(), {1, true, 16});
  const std::string before = ReadFileBytes(path);
  {
    platform::MpqArchive archive = platform::MpqArchive::OpenForUpdate(path);
    ASSERT_TRUE(archive.IsOpen());
    FileSizeLimit limit(std::filesystem::file_size(path) + 1000);
    EXPECT_FALSE(archive.AddFile("big.bin", Bytes(RandomBytes(100000, 4))));
    EXPECT_EQ(archive.Error(), "No space left on device");
  }
  // Whatever the failed add left behind, the files that were there still read.
  for (const MpqFixtureFile& old : OldFiles()) {
    EXPECT_EQ(ReadMpqFile(path, old.name), old.bytes) << old.name;
  }
}

}  // namespace
