#include <windows.h>

#include <optional>

#include "platform/locale.h"
#include "platform/locale_system.h"

namespace platform {
namespace {

// One locale text in the ANSI code page, or nullopt when Windows does not give it.
std::optional<std::string> UserLocaleText(LCTYPE type) {
  char buffer[16] = {};  // separators are at most four characters, with the NUL
  int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer, sizeof buffer);
  if (length <= 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length - 1));
}

}  // namespace

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  // The user's locale folds case, so Cyrillic names in the ANSI code page match too.
  // CompareStringA takes int lengths; longer texts than that are never names.
  if (a.size() > 0x7fffffff || b.size() > 0x7fffffff) return false;
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                        b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

NumberFormat SystemNumberFormat() {
  NumberFormat format;
  if (auto decimal = UserLocaleText(LOCALE_SDECIMAL); decimal && !decimal->empty()) {
    format.decimalSeparator = *decimal;
  }
  if (auto thousands = UserLocaleText(LOCALE_STHOUSAND)) format.thousandsSeparator = *thousands;
  return format;
}

}  // namespace platform
