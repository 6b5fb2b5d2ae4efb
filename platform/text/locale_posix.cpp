#include <locale.h>

#include <clocale>

#include "platform/text/locale.h"
#include "platform/text/locale_system.h"

namespace platform {

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Names are single-byte text; ASCII letters fold, other bytes compare exactly.
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

NumberFormat SystemNumberFormat() {
  NumberFormat format;
  // The separators of the user's LC_NUMERIC, read without changing the process's locale.
  locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (user != static_cast<locale_t>(0)) {
    locale_t previous = uselocale(user);
    const lconv* conv = localeconv();
    if (conv->decimal_point != nullptr && *conv->decimal_point != '\0') {
      format.decimalSeparator = conv->decimal_point;
    }
    if (conv->thousands_sep != nullptr) format.thousandsSeparator = conv->thousands_sep;
    uselocale(previous);
    freelocale(user);
  }
  return format;
}

}  // namespace platform
