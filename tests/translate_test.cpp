// The core's texts in the player's language: the source until the window installs a lookup,
// and values filled into numbered places.
#include "platform/text/translate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Arg, FillsEachNumberedPlaceOnceAndReadsNoValueForPlaces) {
  struct Case {
    const char* text;
    std::initializer_list<std::string_view> values;
    std::string filled;
  };
  const Case cases[] = {
      {"Загрузка обновления (%1)", {"0.84.0"}, "Загрузка обновления (0.84.0)"},
      // A translation may put the places in another order, or one twice.
      {"%2 of %1, %2", {"300", "120"}, "120 of 300, 120"},
      // A value's own "%2F" (an address) or "%1" stays as it is.
      {"%1\r\n%2", {"http://a/b%2Fc%1", "detail"}, "http://a/b%2Fc%1\r\ndetail"},
      {"%12 %1", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}, "l a"},
      // A place without a value, and a percent sign that is no place, stay as written.
      {"100% %3 %", {"a"}, "100% %3 %"},
      {"%0 %1", {"x"}, "%0 x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::Arg(c.text, c.values), c.filled);
  }
}

TEST(Tr, TheSourceUntilALookupIsInstalledAndWhereItHasNothing) {
  EXPECT_EQ(platform::Tr("LauncherController", "Игра запущена"), "Игра запущена");
  platform::SetTranslator([](const char* context, const char* source) -> std::string {
    if (std::string(context) == "LauncherController" && std::string(source) == "Игра запущена") {
      return "Game running";
    }
    return {};
  });
  EXPECT_EQ(platform::Tr("LauncherController", "Игра запущена"), "Game running");
  EXPECT_EQ(platform::Tr("Other", "Игра запущена"), "Игра запущена");
  EXPECT_EQ(platform::Tr("LauncherController", "Загрузка завершена"), "Загрузка завершена");
  platform::SetTranslator(nullptr);
  EXPECT_EQ(platform::Tr("LauncherController", "Игра запущена"), "Игра запущена");
}

}  // namespace
