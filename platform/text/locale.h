#pragma once
// What the launcher takes from the user's locale: the decimal and thousands separators of
// numbers. Names are compared ignoring case with the code page's own fold (code_page.h), the
// same in every locale.
#include <string>

namespace platform {

// The separators are UTF-8, as they go on the screen: a Russian locale's no-break space is the
// two bytes C2 A0.
struct NumberFormat {
  std::string decimalSeparator = ".";
  std::string thousandsSeparator;  // empty when the locale groups no digits
};

// The user's number format, read once from the system; tests may set another.
const NumberFormat& UserNumberFormat();
void SetUserNumberFormat(const NumberFormat& format);
void ResetUserNumberFormat();  // back to the system's

}  // namespace platform
