/*
 * Examines the entry itself, so a dangling link still counts as one.
 */
#include "platform/files/links.h"

namespace platform {

bool IsLinkOrReparsePoint(const std::filesystem::path& path, std::error_code& error) {
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  // A missing path may be reported by type alone, with no error set.
  if (status.type() == std::filesystem::file_type::not_found && !error) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
  }
  return !error && std::filesystem::is_symlink(status);
}

}  // namespace platform
