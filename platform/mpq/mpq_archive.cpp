// The parts of the archive class that need no archive library: naming what a compaction
// leaves, for recovery, which runs in builds without the library too.
#include "platform/mpq/mpq_archive.h"

#include <system_error>

#include "platform/files/durable_file.h"
#include "platform/files/links.h"
#include "platform/text/display_text.h"

namespace platform {

std::filesystem::path MpqArchive::CompactionFolder(const std::filesystem::path& archive) {
  std::filesystem::path folder = archive;
  folder += ".compacting";
  return folder;
}

bool MpqArchive::RemoveCompactionLeftovers(const std::filesystem::path& archive,
                                           std::string& error) {
  std::error_code failure;
  // A link or junction in the compaction folder's place is removed itself: remove_all would
  // empty whatever it leads to.
  std::error_code notThere;
  const std::uintmax_t removed =
      IsLinkOrReparsePoint(CompactionFolder(archive), notThere)
          ? static_cast<std::uintmax_t>(std::filesystem::remove(CompactionFolder(archive), failure))
          : std::filesystem::remove_all(CompactionFolder(archive), failure);
  if (failure) {
    error =
        DisplayPath(CompactionFolder(archive)) + ": " + DisplayTextFromSystem(failure.message());
    return false;
  }
  // The removal reaches the disk before the record that points here goes; a folder a power cut
  // brought back afterwards would stay for good.
  if (removed > 0) SyncFolder(archive.parent_path());
  return true;
}

}  // namespace platform
