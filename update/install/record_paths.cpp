#include "update/install/record_paths.h"

#include <algorithm>
#include <system_error>

#include "platform/files/links.h"
#include "platform/text/display_text.h"

namespace update {

namespace {

bool HoldsNul(const std::filesystem::path& path) {
  const auto& native = path.native();
  return std::find(native.begin(), native.end(), std::filesystem::path::value_type{0}) !=
         native.end();
}

// The part of `path` below `root`, or nothing when `path` is not strictly inside it. Both are
// compared as written, component by component: no link is resolved here.
std::optional<std::filesystem::path> Below(const std::filesystem::path& path,
                                           const std::filesystem::path& root) {
  const std::filesystem::path base = root.lexically_normal();
  auto at = path.begin();
  for (const std::filesystem::path& part : base) {
    if (part.empty()) continue;  // the empty last part of a root written with a separator
    if (at == path.end() || *at != part) return std::nullopt;
    ++at;
  }
  std::filesystem::path rest;
  for (; at != path.end(); ++at) {
    if (!at->empty()) rest /= *at;
  }
  if (rest.empty()) return std::nullopt;
  return rest;
}

}  // namespace

std::string RecordPathText(const std::filesystem::path& path) {
  std::string text;
  for (const char c : platform::DisplayPath(path)) {
    if (c == '\0') {
      text += "\\0";
    } else {
      text += c;
    }
  }
  return text;
}

std::optional<std::string> RecordPathProblem(const std::filesystem::path& path,
                                             const std::vector<std::filesystem::path>& roots) {
  if (HoldsNul(path)) return "the path holds a NUL byte";
  if (!path.is_absolute()) return "the path is not absolute";
  for (const std::filesystem::path& part : path) {
    if (part == "..") return "the path climbs out with \"..\"";
  }
  const std::filesystem::path normal = path.lexically_normal();
  for (const std::filesystem::path& root : roots) {
    const std::optional<std::filesystem::path> rest = Below(normal, root);
    if (!rest) continue;
    std::filesystem::path on = root.lexically_normal();
    for (const std::filesystem::path& part : *rest) {
      on /= part;
      std::error_code error;
      const std::filesystem::file_status status = std::filesystem::symlink_status(on, error);
      if (status.type() == std::filesystem::file_type::not_found) break;  // nothing more there
      if (error) {
        return "'" + platform::DisplayPath(on) +
               "' cannot be looked at: " + platform::DisplayTextFromSystem(error.message());
      }
      // A junction or mount point leads elsewhere as a symbolic link does.
      if (platform::IsLinkOrReparsePoint(on, error)) {
        return "'" + platform::DisplayPath(on) + "' is a symbolic link";
      }
    }
    return std::nullopt;
  }
  return "the path lies outside the client folder";
}

}  // namespace update
