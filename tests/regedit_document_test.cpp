// The REGEDIT4 store's round trip: what parses is written back as it was (a last line only
// gets its line end completed) and reads back the same; every value stored reads back after
// the store is written and parsed again. The cases are inputs the fuzzer found
// (fuzz/crashes/regedit_document_fuzz/).
#include "platform/registry/regedit_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::RegeditDocument;
using platform::RegistryValue;

struct TextCase {
  const char* what;
  std::string text;     // the store as found on disk
  std::string written;  // what Text() gives back
};

const TextCase kTextCases[] = {
    {"a last line ending in a lone CR", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"n\"=\"v\"\r",
     "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"n\"=\"v\"\r\n"},
    {"a lone CR after an LF store", "REGEDIT4\n[HKEY_CURRENT_USER\\A]\r",
     "REGEDIT4\n[HKEY_CURRENT_USER\\A]\r\n"},
    {"no line end at all", "REGEDIT4", "REGEDIT4\n"},
};

TEST(RegeditDocumentTest, WritesBackWhatItReadAndReadsThatAgain) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.what);
    const RegeditDocument document = RegeditDocument::Parse(c.text, "store");
    EXPECT_EQ(document.Text(), c.written);
    EXPECT_EQ(RegeditDocument::Parse(document.Text(), "store").Text(), c.written);
  }
}

TEST(RegeditDocumentTest, AValueInALastLineEndingInCrKeepsItsText) {
  const RegeditDocument document =
      RegeditDocument::Parse("REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"n\"=\"v\"\r", "store");
  const RegistryValue expected{platform::kRegSz, {'v', 0}};
  EXPECT_EQ(document.Find("HKEY_CURRENT_USER\\A", "n"), expected);
  EXPECT_EQ(RegeditDocument::Parse(document.Text(), "store").Find("HKEY_CURRENT_USER\\A", "n"),
            expected);
}

// A key whose path begins with "-" would be written as "[-key]", which the format reads as a
// deletion: such a path is not one the store can hold.
TEST(RegeditDocumentTest, AKeyPathBeginningWithAMinusIsNotValid) {
  EXPECT_FALSE(RegeditDocument::IsValidKeyPath("-HKEY_CURRENT_USER\\A"));
  EXPECT_FALSE(RegeditDocument::IsValidKeyPath("-"));
  EXPECT_TRUE(RegeditDocument::IsValidKeyPath("HKEY_CURRENT_USER\\-A"));
  RegeditDocument document;
  document.CreateKey("HKEY_CURRENT_USER\\-A");
  ASSERT_TRUE(document.Set("HKEY_CURRENT_USER\\-A", "n", {platform::kRegDword, {1, 0, 0, 0}}));
  EXPECT_EQ(RegeditDocument::Parse(document.Text(), "store").Find("HKEY_CURRENT_USER\\-A", "n"),
            (RegistryValue{platform::kRegDword, {1, 0, 0, 0}}));
}

}  // namespace
