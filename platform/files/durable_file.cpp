#include "platform/files/durable_file.h"

#include <system_error>
#include <vector>

#include "platform/text/display_text.h"

namespace platform {

void MakeFoldersDurably(const std::filesystem::path& folder) {
  // The missing ones, from the innermost out; then made from the outermost in.
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  for (std::filesystem::path at = folder; !at.empty() && !std::filesystem::exists(at, error);
       at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // One made meanwhile by someone else is as good as ours, once its name is on disk.
    std::filesystem::create_directory(*it, error);
    if (error) {
      throw FileError("Cannot create folder '" + DisplayPath(*it) +
                      "': " + DisplayTextFromSystem(error.message()));
    }
    SyncFolder(it->parent_path());
  }
}

}  // namespace platform
