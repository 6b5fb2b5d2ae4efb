/*
 * Makes files and renames survive a power cut through fsync: a replacement flushes the new
 * content, renames it, then flushes the folder holding the name.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/files/durable_file.h"

namespace platform {
namespace {

FileError Failure(const char* action, const std::filesystem::path& path, int error) {
  return FileError(std::string(action) + " '" + path.string() +
                   "': " + std::generic_category().message(error));
}

}  // namespace

void SyncFile(const std::filesystem::path& file) {
  // Any descriptor of the file flushes all of its data, also what another one wrote.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure("Cannot open", file, errno);
  const int result = ::fsync(fd);
  // Saved before close(), which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (result != 0) throw Failure("Cannot flush", file, error);
}

void SyncFolder(const std::filesystem::path& folder) {
  // A bare name such as "a.txt" has an empty parent_path(), which open() would refuse; it means
  // the current folder.
  const std::filesystem::path name = folder.empty() ? std::filesystem::path(".") : folder;
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Flushed before the rename, or a power cut could leave the target's name on incomplete data.
  SyncFile(from);
  if (::rename(from.c_str(), to.c_str()) != 0) throw Failure("Cannot replace", to, errno);
  SyncFolder(to.parent_path());
}

}  // namespace platform
