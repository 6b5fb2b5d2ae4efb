// Wine's own registry file as the launcher reads it without Wine: text only in the forms Wine's
// loader knows, and any other line refused with the file and line named, never read as a value
// Wine would not hold.
#include "platform/wine/wine_registry_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using platform::RegistryValue;
using ::testing::HasSubstr;

std::optional<RegistryValue> ReadValueLine(const std::string& line) {
  const std::string file =
      "WINE REGISTRY Version 2\n\n[Software\\\\Darrowmere\\\\Veyrmoor] 1797483381\n" + line + "\n";
  const std::optional<platform::WineRegistryValues> values =
      platform::ParseWineRegistryFile(file, "Software\\Darrowmere\\Veyrmoor", "user.reg");
  if (!values || values->size() != 1) return std::nullopt;
  return values->front().second;
}

TEST(WineRegistryText, TextIsReadOnlyInTheFormsWineKnows) {
  const std::vector<std::pair<std::string, std::optional<RegistryValue>>> cases = {
      {R"("a"="ab")", RegistryValue{platform::kRegSz, {'a', 'b', 0}}},
      {R"("a"=str:"ab")", RegistryValue{platform::kRegSz, {'a', 'b', 0}}},
      {R"("a"=str(2):"ab")", RegistryValue{platform::kRegExpandSz, {'a', 'b', 0}}},
      {R"("a"=str(7):"ab\0")", RegistryValue{platform::kRegMultiSz, {'a', 'b', 0, 0}}},
      // Wine's loader calls these malformed: a DWORD is never text, and REG_SZ has its own forms.
      {R"("a"=str(4):"ab")", std::nullopt},
      {R"("a"=str(1):"ab")", std::nullopt},
      {R"("a"=str(02):"ab")", std::nullopt},
  };
  for (const auto& [line, expected] : cases) {
    std::optional<RegistryValue> read;
    std::string refusal;
    try {
      read = ReadValueLine(line);
    } catch (const platform::RegistryError& error) {
      refusal = error.what();
    }
    if (expected) {
      EXPECT_EQ(read, expected) << line << ": " << refusal;
    } else {
      EXPECT_THAT(refusal, HasSubstr("'user.reg' at line 4")) << line;
    }
  }
}

}  // namespace
