/*
 * Reads the number separators from the user's environment, keeping the defaults of NumberFormat
 * when the locale cannot be loaded.
 */
#include <locale.h>

#include <clocale>

#include "platform/text/locale.h"
#include "platform/text/locale_system.h"

namespace platform {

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
    // The strings are copied by now, as conv may not outlive the locale, which must be out of use
    // before it is freed.
    uselocale(previous);
    freelocale(user);
  }
  return format;
}

}  // namespace platform
