#include <algorithm>
#include <stdexcept>
#include <vector>

#include "platform/mpq_archive.h"
#include "tools/patch_build.h"
#include "tools/read_file.h"
#include "update/install_script.h"

namespace fs = std::filesystem;

namespace {

std::string InnerName(const fs::path& relative) {
  std::string name = relative.generic_string();
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

std::vector<std::uint8_t> ReadWhole(const fs::path& file) {
  std::optional<std::string> bytes = ReadWholeFile(file);
  if (!bytes) throw std::runtime_error("cannot read " + file.string());
  return {bytes->begin(), bytes->end()};
}

}  // namespace

void BuildArchive(const fs::path& folder, const fs::path& out, const BuildOptions& options,
                  const BuildProgress& progress) {
  if (!fs::is_directory(folder)) throw std::runtime_error(folder.string() + " is not a folder");
  if (options.requireScript && !fs::is_regular_file(folder / InstallScript)) {
    throw std::runtime_error(folder.string() + " has no " + InstallScript +
                             " (the install script every patch carries)");
  }

  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder));
  }
  std::sort(files.begin(), files.end());

  // Room for every file, the listfile and the attributes, and for a later patch to add more.
  auto capacity = static_cast<std::uint32_t>(std::max<std::size_t>(files.size() * 2 + 16, 64));
  fs::path temporary = out;
  temporary += ".building";
  {
    platform::MpqArchive archive =
        platform::MpqArchive::Create(temporary, options.formatVersion, capacity, true);
    if (!archive.IsOpen()) {
      throw std::runtime_error("cannot create " + temporary.string() + ": " + archive.Error());
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::string name = InnerName(files[i]);
      std::vector<std::uint8_t> bytes = ReadWhole(folder / files[i]);
      if (progress) progress(i + 1, files.size(), name, bytes.size());
      if (!archive.AddFile(name, bytes, /*compress=*/true)) {
        fs::remove(temporary);
        throw std::runtime_error("cannot add " + name + ": " + archive.Error());
      }
    }
    if (!archive.Close()) {
      fs::remove(temporary);
      throw std::runtime_error("cannot write " + temporary.string() + ": " + archive.Error());
    }
  }
  std::error_code error;
  fs::rename(temporary, out, error);
  if (error) {
    fs::remove(temporary);
    throw std::runtime_error("cannot write " + out.string() + ": " + error.message());
  }
}
