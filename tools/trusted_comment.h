#pragma once
// The fields of a minisign trusted comment. minisign's default is
// "timestamp:<unix time>\tfile:<file name>" (with "\thashed" for a prehashed signature): fields
// separated by tabs, each a name, a colon and a value.
#include <optional>
#include <string>
#include <string_view>

// The value of the first field of that name; nullopt when the comment has none.
inline std::optional<std::string> TrustedCommentField(std::string_view comment,
                                                      std::string_view name) {
  std::size_t start = 0;
  while (start <= comment.size()) {
    std::size_t end = comment.find('\t', start);
    if (end == std::string_view::npos) end = comment.size();
    std::string_view field = comment.substr(start, end - start);
    if (field.size() > name.size() && field.substr(0, name.size()) == name &&
        field[name.size()] == ':') {
      return std::string(field.substr(name.size() + 1));
    }
    start = end + 1;
  }
  return std::nullopt;
}
