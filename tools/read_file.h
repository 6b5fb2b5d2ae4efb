#pragma once
// A whole file's bytes, for the tools' small reads; nullopt when it cannot be read.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace tools {

inline std::optional<std::string> ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tools
