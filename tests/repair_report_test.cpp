/*
 * Round trips of the repair's report and progress through the text in which the worker's
 * notifications carry them: each test fills a value, writes it with ToText, reads it back with
 * FromText and compares the fields, then expects malformed texts to give no value.
 */
#include <gtest/gtest.h>

#include <string>

#include "update/repair/repair_thread.h"

using namespace update;

namespace {

TEST(RepairReport, TravelsAsTextWithAnyBytesInItsTexts) {
  RepairReport report;
  report.checked = 312;
  report.wrong = 3;
  report.repaired = 2;
  // Line breaks and "5 6" inside a text would pass for separators and numbers if the reader split
  // on them.
  report.error = "Class: HttpError\r\nMessage: 5 6\n";
  // The pair of empty texts must come back as an entry of its own, not vanish.
  report.failed = {{"Data\\common.mpq", "SignatureError: the hash\r\ndiffers"}, {"", ""}};
  const auto read = RepairReport::FromText(report.ToText());
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->cancelled);
  EXPECT_EQ(read->checked, 312u);
  EXPECT_EQ(read->wrong, 3u);
  EXPECT_EQ(read->repaired, 2u);
  EXPECT_EQ(read->error, report.error);
  EXPECT_EQ(read->failed, report.failed);

  RepairReport cancelled;
  cancelled.cancelled = true;
  EXPECT_TRUE(RepairReport::FromText(cancelled.ToText())->cancelled);
  const std::string text = report.ToText();
  for (const std::string& broken : {std::string(), text.substr(0, text.size() - 1), text + "x",
                                    std::string("2 0 0 0 0 0\n"), std::string("0 0 0 0 1 0\n")}) {
    EXPECT_FALSE(RepairReport::FromText(broken)) << broken;
  }
}

TEST(RepairProgress, TravelsAsTextPastFourGibibytes) {
  RepairProgress progress;
  progress.phase = RepairProgress::Phase::kFetching;
  progress.filesDone = 7;
  progress.filesTotal = 300;
  // Above 4294967295: cut to 32 bits, this would read back as 705032704.
  progress.bytesDone = 5'000'000'000;
  progress.bytesTotal = 9'000'000'000;
  const auto read = RepairProgress::FromText(progress.ToText());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->phase, RepairProgress::Phase::kFetching);
  EXPECT_EQ(read->filesDone, 7u);
  EXPECT_EQ(read->filesTotal, 300u);
  EXPECT_EQ(read->bytesDone, 5'000'000'000u);
  EXPECT_EQ(read->bytesTotal, 9'000'000'000u);
  // Four numbers, six numbers, a first number of 2 and a trailing space are each refused.
  for (const std::string broken : {"", "0 1 2 3", "0 1 2 3 4 5", "2 1 2 3 4", "0 1 2 3 4 "}) {
    EXPECT_FALSE(RepairProgress::FromText(broken)) << broken;
  }
}

}  // namespace
