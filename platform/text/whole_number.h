#pragma once
// Numbers written in files and settings as plain decimal digits: sizes, times, counts.
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// The number when text is decimal digits and nothing else, and fits 64 bits; nullopt for an
// empty text, a sign, spaces, anything after the digits, or an overflow.
std::optional<std::uint64_t> ReadWholeNumber(std::string_view text);

}  // namespace platform
