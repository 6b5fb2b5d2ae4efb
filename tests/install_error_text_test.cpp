// What a click on the status label tells the player about each install error code.
#include "update/controller/install_error_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace update;

namespace {

// Pairs codes and details with the exact text InstallErrorExplanation must return. Code 0 drops
// the detail, code 1 quotes it after "file not found", codes 2 to 6 quote it after their number,
// and the other codes tried give an empty string.
TEST(InstallErrorExplanation, NamesTheErrorAndQuotesTheWorkersDetail) {
  const struct {
    std::int32_t code;
    // Comes out unchanged between the quotes, backslashes and slashes included; an empty one still
    // leaves its pair of quotes, as the second row for code 6 shows.
    std::string detail;
    std::string explanation;
  } cases[] = {
      {0, "anything", "Ошибка не найдена (ok)"},
      {1, "File not found: patches\\patch_0_84_0.mpq",
       "Не найден файл установки (file not found: \"File not found: "
       "patches\\patch_0_84_0.mpq\")"},
      {2, "patches\\patch_0_84_0.mpq",
       "Не удаётся открыть патч (error num: 2; \"patches\\patch_0_84_0.mpq\")"},
      {3, "install_info", "Не удаётся открыть файл для чтения (error num: 3; \"install_info\")"},
      {4, "C:\\Games\\a.txt", "Не удаётся прочитать файл (error num: 4; \"C:\\Games\\a.txt\")"},
      {5, "/client/x.txt", "Не удаётся записать (error num: 5; \"/client/x.txt\")"},
      {6, "the signature of patches\\patch_0_84_0.mpq does not match the file",
       "Подпись патча не прошла проверку (error num: 6; \"the signature of "
       "patches\\patch_0_84_0.mpq does not match the file\")"},
      {6, "", "Подпись патча не прошла проверку (error num: 6; \"\")"},
      // A code the launcher does not know has nothing to explain.
      {7, "anything", ""},
      {-1, "d", ""},
      {99, "d", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(InstallErrorExplanation(c.code, c.detail), c.explanation);
  }
}

}  // namespace
