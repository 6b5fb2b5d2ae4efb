#pragma once
// What the launcher takes from the user's locale: the decimal and thousands separators of
// numbers, and the comparison of names that ignores letter case.
#include <string>
#include <string_view>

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

// True when a and b are equal ignoring letter case, as the user's locale folds case.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

}  // namespace platform
