#include "update/site/server_info.h"

#include "platform/text/code_page.h"
#include "platform/text/text_lines.h"

void ServerInfoList::Load(std::string_view body) { lines_ = SplitTextLines(body); }

std::optional<std::string> ServerInfoList::Find(std::string_view name) const {
  for (const std::string& line : lines_) {
    std::string_view text(line);
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;  // a line without "=" has no name
    if (platform::SameNameIgnoringCase(text.substr(0, equals), name)) {
      return std::string(text.substr(equals + 1));
    }
  }
  return std::nullopt;
}

std::string ServerInfoList::Value(std::string_view name) const {
  return Find(name).value_or(std::string());
}
