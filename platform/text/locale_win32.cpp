#include <windows.h>

#include <optional>

#include "platform/text/display_text.h"
#include "platform/text/locale.h"
#include "platform/text/locale_system.h"

namespace platform {
namespace {

// One locale text as UTF-8, or nullopt when Windows does not give it. Read through the wide
// function: the separators go on the screen, and the ANSI one would hand a Russian user's
// no-break space over as the single byte 0xA0 of code page 1251.
std::optional<std::string> UserLocaleText(LCTYPE type) {
  wchar_t buffer[16] = {};  // separators are at most four characters, with the NUL
  int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 16);
  if (length <= 0) return std::nullopt;
  return TextFromWide(std::wstring_view(buffer, static_cast<std::size_t>(length - 1)));
}

}  // namespace

NumberFormat SystemNumberFormat() {
  NumberFormat format;
  if (auto decimal = UserLocaleText(LOCALE_SDECIMAL); decimal && !decimal->empty()) {
    format.decimalSeparator = *decimal;
  }
  if (auto thousands = UserLocaleText(LOCALE_STHOUSAND)) format.thousandsSeparator = *thousands;
  return format;
}

}  // namespace platform
