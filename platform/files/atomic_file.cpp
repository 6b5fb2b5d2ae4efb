#include "platform/files/atomic_file.h"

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

}  // namespace platform
