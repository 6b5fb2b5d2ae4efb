/*
 * Turns a folder on disk into an MPQ archive in two passes: first the tree is walked into a sorted
 * list of relative paths, then each file is read whole and added under its backslash name. The
 * archive is not created until the walk has succeeded, so a bad link or a missing script is
 * reported before anything is written. It grows under a temporary name and takes the final one
 * only after a successful close.
 */
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "platform/mpq/mpq_archive.h"
#include "tools/patch_build.h"
#include "tools/read_file.h"
#include "update/install/install_script.h"

namespace tools {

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
  if (options.requireScript && !fs::is_regular_file(folder / update::InstallScript)) {
    throw std::runtime_error(folder.string() + " has no " + update::InstallScript +
                             " (the install script every patch carries)");
  }

  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Named as the folder shows it: the path is taken apart as written, never resolved, so a
    // link is stored under its own name and not under wherever it points.
    fs::path relative = entry.path().lexically_relative(folder);
    // Links have to be sorted out before the plain is_regular_file test, which follows them. The
    // walk does not enter linked folders, so without this branch a link to a folder, or one that
    // leads nowhere, would be left out of the archive without a word.
    if (entry.is_symlink()) {
      std::error_code error;
      if (fs::is_directory(entry.path(), error)) {
        throw std::runtime_error(entry.path().string() +
                                 " is a symbolic link to a folder; links to folders are not "
                                 "followed: copy the folder into the patch folder instead");
      }
      if (!fs::is_regular_file(entry.path(), error)) {
        throw std::runtime_error(entry.path().string() +
                                 " is a symbolic link that leads to no file");
      }
      files.push_back(relative);
    } else if (entry.is_regular_file()) {
      files.push_back(relative);
    }
  }
  // The walk yields entries in no fixed order; sorting gives the same set of files the same order
  // and progress numbers on each run.
  std::sort(files.begin(), files.end());

  // Room for every file, the listfile and the attributes, and for a later patch to add more.
  auto capacity = static_cast<std::uint32_t>(std::max<std::size_t>(files.size() * 2 + 16, 64));
  fs::path temporary = out;
  // Appended to the name itself: patch.mpq is built as patch.mpq.building in the same folder, so
  // the final rename stays within one folder.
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
    // The result of closing is checked before the rename, since an archive that fails here must
    // not reach the final name.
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

}  // namespace tools
