#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/sequential_file.h"
#include "platform/text/display_text.h"

namespace platform {
namespace {

FileError Failure(const char* action, const std::filesystem::path& path, int error) {
  return FileError(std::string(action) + " '" + DisplayPath(path) + "': " + std::strerror(error));
}

}  // namespace

SequentialFile::SequentialFile(const std::filesystem::path& path) : path_(path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure("Cannot open", path, errno);
  // Twice the read-ahead, and the disk's next blocks already on their way while the last
  // one is hashed. Only advice: a system that ignores it still reads correctly.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  handle_ = fd;
}

SequentialFile::~SequentialFile() { ::close(static_cast<int>(handle_)); }

std::size_t SequentialFile::Read(void* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t count =
        ::read(static_cast<int>(handle_), static_cast<char*>(buffer) + done, size - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw Failure("Cannot read", path_, errno);
    }
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  return done;
}

}  // namespace platform
