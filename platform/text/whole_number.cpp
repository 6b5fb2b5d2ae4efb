/*
 * Parses a whole text as one unsigned decimal number.
 */
#include "platform/text/whole_number.h"

#include <charconv>
#include <system_error>

namespace platform {

std::optional<std::uint64_t> ReadWholeNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first non-digit, so "12a" fails only by the end check.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace platform
