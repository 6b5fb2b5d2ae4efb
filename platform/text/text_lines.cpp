/*
 * Splits text into lines in one forward scan, copying each line out.
 */
#include "platform/text/text_lines.h"

std::vector<std::string> SplitTextLines(std::string_view text) {
  if (std::size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    // In "a\r\nb" the CR at 1 ends the line and the LF at 2 is skipped, so "b" starts at 3.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}
