// The user's locale as Windows gives it: number separators and the comparison of names that
// ignores letter case, on texts in the ANSI code page.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/text/locale.h"

namespace {

TEST(Win32Locale, SeparatorsAreTheUsersOwn) {
  struct Known {
    LANGID language;
    platform::NumberFormat format;
  };
  // A Russian player groups digits with a no-break space, U+00A0, in UTF-8 as the screen takes
  // it (not the byte 0xA0 of code page 1251).
  const Known known[] = {{MAKELANGID(LANG_RUSSIAN, SUBLANG_RUSSIAN_RUSSIA), {",", "\xC2\xA0"}},
                         {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), {".", ","}},
                         {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), {",", "."}}};
  const LANGID user = LANGIDFROMLCID(GetUserDefaultLCID());
  for (const Known& k : known) {
    if (k.language != user) continue;
    EXPECT_EQ(platform::UserNumberFormat().decimalSeparator, k.format.decimalSeparator);
    EXPECT_EQ(platform::UserNumberFormat().thousandsSeparator, k.format.thousandsSeparator);

    platform::SetUserNumberFormat({"#", ""});
    EXPECT_EQ(platform::UserNumberFormat().decimalSeparator, "#");
    platform::ResetUserNumberFormat();
    EXPECT_EQ(platform::UserNumberFormat().decimalSeparator, k.format.decimalSeparator);
    return;
  }
  GTEST_SKIP() << "no expectation for the user's language " << user;
}

struct Comparison {
  std::string_view a;
  std::string_view b;
  bool same;
};

TEST(Win32Locale, NamesCompareIgnoringCaseAndNothingElse) {
  const std::string line = "server=realm.example";
  const Comparison cases[] = {
      {"server", "SERVER", true},
      {"Server", "sErVeR", true},
      {"0.83.0", "0.83.0", true},
      {"", "", true},
      // Only the view's own characters count: a name cut out of a longer line.
      {std::string_view(line).substr(0, 6), "server", true},
      {std::string_view(line).substr(0, 6), "server=", false},
      {" server", "server", false},
      {"server ", "server", false},
      {"server\t", "server", false},
      {"\xEF\xBB\xBFserver", "server", false},  // a byte-order mark is part of the name
      {"0.83.0", "0.84.0", false},
      {"0.83.0", "0_83_0", false},
      {"", "=", false},
  };
  for (const Comparison& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(platform::SameTextIgnoringCase(c.a, c.b), c.same);
  }
}

TEST(Win32Locale, CyrillicNamesFoldInTheCyrillicCodePage) {
  if (GetACP() != 1251) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1251";
  // "Сервер" against "СЕРВЕР" and "сервер", in code page 1251.
  EXPECT_TRUE(
      platform::SameTextIgnoringCase("\xD1\xE5\xF0\xE2\xE5\xF0", "\xD1\xC5\xD0\xC2\xC5\xD0"));
  EXPECT_TRUE(
      platform::SameTextIgnoringCase("\xD1\xE5\xF0\xE2\xE5\xF0", "\xF1\xE5\xF0\xE2\xE5\xF0"));
  EXPECT_FALSE(platform::SameTextIgnoringCase("\xD1\xE5\xF0\xE2\xE5\xF0", "\xD1\xE5\xF0\xE2\xE5"));
}

}  // namespace
