/*
 * Sweeps a folder tree for files whose names carry the set-aside mark and deletes them, passing
 * over those it cannot remove.
 */
#include "platform/files/set_aside.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/files/links.h"

namespace platform {

bool IsSetAsideName(std::string_view name) {
  constexpr std::string_view kMark = ".veyrmoor-old-";
  // The last mark counts: "a.veyrmoor-old-1.veyrmoor-old-2" has the number "2". A mark at position
  // 0 has no file name before it and is refused.
  const std::size_t mark = name.rfind(kMark);
  if (mark == std::string_view::npos || mark == 0) return false;
  const std::string_view number = name.substr(mark + kMark.size());
  return !number.empty() &&
         std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void RemoveSetAsideFiles(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied,
                                         error);
  for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    // The folder's own entries have depth 0, so folder/a/b/file, at depth 2, is still checked, but
    // a folder beside it is not entered.
    if (entry.depth() >= 2) entry.disable_recursion_pending();
    std::error_code ignored;
    // Never into a link or junction: what it leads to is not the launcher's to sweep.
    if (IsLinkOrReparsePoint(entry->path(), ignored)) {
      entry.disable_recursion_pending();
      continue;
    }
    if (!entry->is_regular_file(ignored)) continue;
    // UTF-8, because string() on Windows can throw for letters the code page lacks.
    const std::u8string name = entry->path().filename().u8string();
    if (!IsSetAsideName(std::string(name.begin(), name.end()))) continue;
    fs::remove(entry->path(), ignored);
  }
}

}  // namespace platform
