#pragma once
// Whether a file is a PNG picture the launcher's window can load, without Qt: the tools run
// where no display library is wanted. The file is decoded as far as its pixel rows: signature,
// header, every chunk's checksum, and the compressed image data inflated to exactly the rows
// the header announces.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tools {

struct PngInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The picture's size, or throws std::runtime_error saying why it is not a PNG that decodes.
PngInfo CheckPng(const std::filesystem::path& file);

}  // namespace tools
