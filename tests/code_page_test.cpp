// The players' code page: names compared ignoring case as Windows compares them, and texts
// converted for the systems that do not use it.
#include "platform/text/code_page.h"

#include <gtest/gtest.h>

#include <string>

#include "update/site/server_info.h"

using namespace update;

namespace {

std::string Ansi(std::string_view utf8) {
  std::string bytes;
  EXPECT_TRUE(platform::Utf8ToCodePage(utf8, bytes)) << utf8;
  return bytes;
}

TEST(CodePage, NamesCompareIgnoringCaseAsWindowsComparesThem) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"server", "SeRvEr", true},
      {Ansi("Сервер"), Ansi("сЕРВЕР"), true},
      {Ansi("Ёж"), Ansi("ёЖ"), true},
      {Ansi("ЎЈҐЄЇІЅЂЃЉЊЌЋЏ"), Ansi("ўјґєїіѕђѓљњќћџ"), true},
      {Ansi("ё"), Ansi("е"), false},
      {Ansi("Сервер"), "Server", false},
      {"server ", "server", false},
      {"", "", true},
      {"a\xAB", "A\xBB", false},  // « and » are not one letter in two cases
      {"@[`{", "@[`{", true},
      {"@", "`", false},
      {"0.83.0", "0_83_0", false},
      {"", "=", false},
      {"\xEF\xBB\xBFserver", "server", false},  // a byte-order mark is part of the name
      {"server\t", "server", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::SameNameIgnoringCase(c.a, c.b), c.same)
        << platform::CodePageToUtf8(c.a) << " / " << platform::CodePageToUtf8(c.b);
  }
}

TEST(CodePage, ServerInformationFindsCyrillicNamesInAnyCase) {
  ServerInfoList info;
  info.Load(Ansi("Версия=1\r\nверсия=2\r\nversion=3"));
  EXPECT_EQ(info.Value(Ansi("ВЕРСИЯ")), "1");
  EXPECT_EQ(info.Value("VERSION"), "3");
}

TEST(CodePage, EveryByteSurvivesTheWayToUnicodeAndBack) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  EXPECT_EQ(platform::Utf16ToCodePage(platform::CodePageToUtf16(all)), all);
  std::string back;
  ASSERT_TRUE(platform::Utf8ToCodePage(platform::CodePageToUtf8(all), back));
  EXPECT_EQ(back, all);

  EXPECT_EQ(platform::CodePageToUtf8("\xCF\xF0\xE8\xE2\xE5\xF2 \xB9\x88"), "Привет №€");
  EXPECT_EQ(platform::Utf16ToCodePage(u"a\u00E9\u4E2D"), "a??");  // not in the code page
  std::string bytes;
  EXPECT_FALSE(platform::Utf8ToCodePage("caf\xC3\xA9", bytes));  // é is not in it either
  EXPECT_FALSE(platform::Utf8ToCodePage("\xD0", bytes));         // cut UTF-8
  EXPECT_FALSE(platform::Utf8ToCodePage("\xF0\x9F\x98\x80", bytes));
}

}  // namespace
