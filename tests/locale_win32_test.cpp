// The user's locale as Windows gives it: the number separators.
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

}  // namespace
