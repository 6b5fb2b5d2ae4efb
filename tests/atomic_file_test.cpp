// Replacing files on a real folder: the new content appears whole or not at all, and a
// failure leaves the old file and no temporary file behind.
#include "platform/files/atomic_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

#include "support/temp_dir.h"

using platform::AtomicFileWriter;
using platform::FileError;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Runs the file writers against real temporary folders and then compares both the target's bytes
// and the full list of names left in the folder. The list is what exposes a forgotten temporary
// file, which the content check would miss. AtomicFileWriter is driven through writing,
// committing, discarding and plain destruction, and ReplaceFile does the same job in one call.
// PartialFile is reopened several times on one path, so its steps depend on what the block before
// left on disk.
TEST(AtomicFile, NewContentReplacesTheFileInPiecesAndNothingElseIsLeft) {
  for (bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "replacing a file" : "creating a file");
    TempDir folder;
    const std::filesystem::path target = folder / "realmlist.wtf";
    if (existed) WriteFileBytes(target, "set realmlist old.example\r\n");

    std::string content(300000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    {
      AtomicFileWriter writer(target);
      writer.Write(content.data(), 1);
      writer.Write(content.data() + 1, content.size() - 1);
      writer.Commit();
    }
    EXPECT_EQ(ReadFileBytes(target), content);
    platform::ReplaceFile(target, "set realmlist new.example\r\n");
    EXPECT_EQ(ReadFileBytes(target), "set realmlist new.example\r\n");
    EXPECT_THAT(FileNamesIn(folder.Path()), ElementsAre("realmlist.wtf"));
  }
}

// `attempt` must deal with the errors it expects, as the loop calls it with no try, and must leave
// nothing of its own beside the target.
struct FailureCase {
  std::string what;
  std::function<void(const std::filesystem::path& target)> attempt;
};

TEST(AtomicFile, AFailureKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const std::vector<FailureCase> cases = {
      {"dropped before commit",
       [](const std::filesystem::path& target) {
         AtomicFileWriter writer(target);
         // No Commit follows, so the writer's destructor at the end of the lambda has to clean up.
         writer.Write("half", 4);
       }},
      {"discarded, then committed",
       [](const std::filesystem::path& target) {
         AtomicFileWriter writer(target);
         writer.Write("half", 4);
         writer.Discard();
         // After Discard there is nothing to put in place, so committing has to fail loudly
         // instead of replacing the target.
         EXPECT_THROW(writer.Commit(), FileError);
       }},
      {"a folder stands where the file goes",
       [](const std::filesystem::path& target) {
         std::filesystem::path blocked = target.parent_path() / "blocked";
         std::filesystem::create_directory(blocked);
         // A file inside keeps the folder from being replaced as an empty one might be.
         WriteFileBytes(blocked / "inside", "x");
         EXPECT_THROW(platform::ReplaceFile(blocked, "new"), FileError);
         // Removed so that the list of names checked below shows just the target and any temporary
         // file left behind.
         std::filesystem::remove_all(blocked);
       }},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    const std::filesystem::path target = folder / "patch.mpq";
    WriteFileBytes(target, "old content");
    c.attempt(target);
    EXPECT_EQ(ReadFileBytes(target), "old content");
    EXPECT_THAT(FileNamesIn(folder.Path()), ElementsAre("patch.mpq"));
  }
}

TEST(AtomicFile, AMissingFolderIsReportedWithTheWholePath) {
  const std::filesystem::path relative = "veyrmoor-no-such-folder/patches/patch_0_84_0.mpq";
  try {
    platform::ReplaceFile(relative, "content");
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    // The path was given relative, but the message must hold the absolute one, in quotes.
    EXPECT_THAT(error.what(),
                HasSubstr("'" + std::filesystem::absolute(relative).string() + "': "));
  }
  // The failed call must not have created the missing folder on its way.
  EXPECT_FALSE(std::filesystem::exists("veyrmoor-no-such-folder"));
}

}  // namespace

namespace {

// A download's partial file: kept across attempts up to what the next one continues from,
// and put in place over an older file when complete. Large enough to pass the write-back steps.
TEST(PartialFile, KeepsWhatIsAskedGrowsAndMovesIntoPlace) {
  TempDir folder;
  const std::filesystem::path partial = folder / "patch.mpq.part";
  const std::filesystem::path target = folder / "patch.mpq";
  WriteFileBytes(target, "an older archive");
  std::string content(20 * 1024 * 1024 + 5, '\0');
  // The step 13 is odd, so the pattern runs through all 256 byte values before repeating; a piece
  // resumed a few bytes off would show.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 + 1);
  {
    platform::PartialFile file(partial, 0);
    file.Write(content.data(), 1000);
  }
  {
    platform::PartialFile file(partial, 600);  // the rest of the first attempt is dropped
    EXPECT_EQ(file.Size(), 600);
    // Goes on exactly where the kept part ends. The pieces do not divide the rest evenly: 319 full
    // ones are followed by one of 64941 bytes.
    for (std::size_t at = 600; at < content.size(); at += 65536) {
      file.Write(content.data() + at, std::min<std::size_t>(65536, content.size() - at));
    }
  }
  {
    // The number is an upper limit, so the largest one keeps the whole file, whatever its size.
    platform::PartialFile file(partial, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(file.Size(), static_cast<std::int64_t>(content.size()));
    file.MoveTo(target);
  }
  // Compared inside EXPECT_TRUE so that a failure does not print 20 MiB of bytes.
  EXPECT_TRUE(ReadFileBytes(target) == content);
  EXPECT_THAT(FileNamesIn(folder.Path()), ElementsAre("patch.mpq"));

  // The move took the partial file away, so there is nothing to keep here, although 100 bytes are
  // allowed.
  platform::PartialFile again(partial, 100);
  again.Write("abc", 3);
  // Drops "abc"; without it the target would end up as "abcnew".
  again.Restart();
  again.Write("new", 3);
  again.MoveTo(target);
  EXPECT_EQ(ReadFileBytes(target), "new");
}

}  // namespace
