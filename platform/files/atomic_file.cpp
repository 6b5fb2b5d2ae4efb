/*
 * Replaces whole files through a local AtomicFileWriter, whose destructor cleans up when Write
 * throws, and deletes partial downloads.
 */
#include "platform/files/atomic_file.h"

#include <system_error>

namespace platform {

void ReplaceFile(const std::filesystem::path& target, std::span<const std::byte> content,
                 InUseTarget inUse) {
  AtomicFileWriter writer(target);
  writer.Write(content.data(), content.size());
  writer.Commit(inUse);
}

void ReplaceFile(const std::filesystem::path& target, std::string_view content) {
  ReplaceFile(target, std::as_bytes(std::span(content.data(), content.size())));
}

void PartialFile::Remove() noexcept {
  Close();
  // With an error_code, a failed removal is not thrown, which would terminate this noexcept
  // function.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

}  // namespace platform
