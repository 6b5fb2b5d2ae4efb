/*
 * Holds info.txt as plain lines and scans them afresh, in file order, on each lookup. Find stops
 * at the first match and Values goes on to the end, both using ValueIfNamed. Before Load there are
 * no lines, so lookups find nothing.
 */
#include "update/site/server_info.h"

#include "platform/text/code_page.h"
#include "platform/text/text_lines.h"

namespace update {

void ServerInfoList::Load(std::string_view body) { lines_ = SplitTextLines(body); }

namespace {

// The value of line when its name is name; a line without "=" has no name.
std::optional<std::string_view> ValueIfNamed(std::string_view line, std::string_view name) {
  // Only the first "=" splits, so a value may hold more of them: "a=b=c" has the value "b=c".
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  if (!platform::SameNameIgnoringCase(line.substr(0, equals), name)) return std::nullopt;
  return line.substr(equals + 1);
}

}  // namespace

std::optional<std::string> ServerInfoList::Find(std::string_view name) const {
  for (const std::string& line : lines_) {
    // Copied, because the view points into lines_, which the next Load replaces.
    if (auto value = ValueIfNamed(line, name)) return std::string(*value);
  }
  return std::nullopt;
}

std::vector<std::string> ServerInfoList::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const std::string& line : lines_) {
    if (auto value = ValueIfNamed(line, name)) values.emplace_back(*value);
  }
  return values;
}

std::string ServerInfoList::Value(std::string_view name) const {
  return Find(name).value_or(std::string());
}

}  // namespace update
