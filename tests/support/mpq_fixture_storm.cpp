/*
 * Builds MPQ archives with StormLib, reads single files back, and finds or overwrites the stored
 * bytes of one file. Failures while building or locating throw, while ReadMpqFile answers them
 * with nullopt, so a test can also ask for a file that should be absent. Each function opens the
 * archive for itself and lets go of it before returning, so calls share nothing but the file on
 * disk.
 */
#include "support/mpq_fixture_storm.h"

#include <StormLib.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace {

// Reads the error code before unwinding runs the handle destructors, whose StormLib calls could
// replace it. Call it straight after the call that failed.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": StormLib error " + std::to_string(GetLastError()));
}

// Closes the archive on every way out, but drops the result of closing. Release hands the handle
// over to a caller that needs that result.
class ArchiveHandle {
 public:
  explicit ArchiveHandle(HANDLE handle) : handle_(handle) {}
  ~ArchiveHandle() {
    if (handle_ != nullptr) SFileCloseArchive(handle_);
  }
  ArchiveHandle(const ArchiveHandle&) = delete;
  ArchiveHandle& operator=(const ArchiveHandle&) = delete;
  HANDLE Get() const { return handle_; }
  HANDLE Release() { return std::exchange(handle_, nullptr); }

 private:
  HANDLE handle_;
};

// Declare it after the ArchiveHandle it depends on: locals are destroyed in reverse order, so the
// file is closed before its archive.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != nullptr) SFileCloseFile(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

void MakeMpqArchive(const std::filesystem::path& path, const std::vector<MpqFixtureFile>& files,
                    const MpqFixtureOptions& options) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  // An empty file for the library to take over: creating a missing file makes it close
  // descriptor 0, which in a test may be a server's socket by then.
  std::fclose(std::fopen(path.string().c_str(), "wb"));
  SFILE_CREATE_MPQ info{};
  info.cbSize = sizeof(info);
  info.dwMpqVersion = static_cast<DWORD>(options.formatVersion - 1);  // MPQ_FORMAT_VERSION_1 to _4
  // Zero flags keep StormLib from adding its internal file: (listfile) here, (attributes) on the
  // next line.
  info.dwFileFlags1 = options.listfile ? MPQ_FILE_DEFAULT_INTERNAL : 0;
  info.dwFileFlags2 = options.attributes ? MPQ_FILE_DEFAULT_INTERNAL : 0;
  info.dwAttrFlags =
      options.attributes ? MPQ_ATTRIBUTE_CRC32 | MPQ_ATTRIBUTE_FILETIME | MPQ_ATTRIBUTE_MD5 : 0;
  // Sectors of 4096 bytes: a file of 10000 bytes spans three of them unless it is stored as a
  // single unit.
  info.dwSectorSize = 0x1000;
  info.dwMaxFileCount = options.maxFileCount;
  HANDLE raw = nullptr;
  if (!SFileCreateArchive2(path.c_str(), &info, &raw)) Fail("create " + path.string());
  ArchiveHandle archive(raw);
  for (const MpqFixtureFile& file : files) {
    // Lets a later entry replace an earlier one of the same name instead of failing.
    DWORD flags = MPQ_FILE_REPLACEEXISTING;
    if (file.compressed) flags |= MPQ_FILE_COMPRESS;
    if (file.encrypted) flags |= MPQ_FILE_ENCRYPTED;
    // Matters only together with encryption, where it ties the key to the file's position and
    // size.
    if (file.fixKey) flags |= MPQ_FILE_FIX_KEY;
    if (file.sectorChecksums) flags |= MPQ_FILE_SECTOR_CRC;
    if (file.singleUnit) flags |= MPQ_FILE_SINGLE_UNIT;
    HANDLE handle = nullptr;
    if (!SFileCreateFile(archive.Get(), file.name.c_str(), 0, static_cast<DWORD>(file.bytes.size()),
                         0, flags, &handle)) {
      Fail("add " + file.name);
    }
    // An empty file has nothing to write and counts as written. For an uncompressed file the
    // compression is 0 whatever bzip2 says.
    bool written = file.bytes.empty() ||
                   SFileWriteFile(handle, file.bytes.data(), static_cast<DWORD>(file.bytes.size()),
                                  !file.compressed ? 0U
                                  : file.bzip2     ? MPQ_COMPRESSION_BZIP2
                                                   : MPQ_COMPRESSION_ZLIB);
    // Finishing frees the handle, so it stands first in the condition: the other way round, a
    // failed write would skip it.
    if (!SFileFinishFile(handle) || !written) Fail("write " + file.name);
  }
  // Closing can still write the archive's tables, so its result is checked. Release empties the
  // wrapper first, or its destructor would close the handle a second time.
  if (!SFileCloseArchive(archive.Release())) Fail("close " + path.string());
}

void MakePatchArchive(const std::filesystem::path& path, std::string_view script,
                      const std::vector<MpqFixtureFile>& files, const MpqFixtureOptions& options) {
  std::vector<MpqFixtureFile> all = files;
  // Goes in last, so the script wins over an entry of the same name in files.
  all.push_back({"install_info.txt", std::string(script), true, false});
  MakeMpqArchive(path, all, options);
}

std::optional<std::string> ReadMpqFile(const std::filesystem::path& archivePath,
                                       std::string_view name) {
  HANDLE raw = nullptr;
  if (!SFileOpenArchive(archivePath.c_str(), 0, MPQ_OPEN_READ_ONLY, &raw)) return std::nullopt;
  ArchiveHandle archive(raw);
  HANDLE rawFile = nullptr;
  // StormLib needs a terminated string, which a string_view does not promise.
  if (!SFileOpenFileEx(archive.Get(), std::string(name).c_str(), SFILE_OPEN_FROM_MPQ, &rawFile)) {
    return std::nullopt;
  }
  FileHandle file(rawFile);
  DWORD size = SFileGetFileSize(file.Get(), nullptr);
  if (size == SFILE_INVALID_SIZE) return std::nullopt;
  std::string bytes(size, '\0');
  DWORD read = 0;
  // Size 0 skips the read, so an empty file gives an empty string and not nullopt. A short read
  // counts as a failure, so a caller never gets part of a file.
  if (size > 0 &&
      (!SFileReadFile(file.Get(), bytes.data(), size, &read, nullptr) || read != size)) {
    return std::nullopt;
  }
  return bytes;
}

namespace {

// Where a file's stored bytes lie in the archive file, and how many there are.
struct StoredPlace {
  ULONGLONG offset = 0;
  // The size as stored, which for a compressed file can differ from the length of its content.
  DWORD size = 0;
};

// Both handles are closed on return, so DamageMpqFile writes when this function no longer has the
// archive open.
StoredPlace StoredPlaceOf(const std::filesystem::path& archivePath, std::string_view name) {
  HANDLE raw = nullptr;
  if (!SFileOpenArchive(archivePath.c_str(), 0, MPQ_OPEN_READ_ONLY, &raw)) {
    Fail("open " + archivePath.string());
  }
  ArchiveHandle archive(raw);
  HANDLE rawFile = nullptr;
  if (!SFileOpenFileEx(archive.Get(), std::string(name).c_str(), SFILE_OPEN_FROM_MPQ, &rawFile)) {
    Fail("open " + std::string(name));
  }
  FileHandle file(rawFile);
  StoredPlace place;
  if (!SFileGetFileInfo(file.Get(), SFileInfoByteOffset, &place.offset, sizeof(place.offset),
                        nullptr) ||
      !SFileGetFileInfo(file.Get(), SFileInfoCompressedSize, &place.size, sizeof(place.size),
                        nullptr)) {
    Fail("locate " + std::string(name));
  }
  return place;
}

}  // namespace

// Replaces the stored bytes in place with the same number of 0xA5 bytes, so nothing else in the
// archive moves or changes. A file with no stored bytes stays as it is.
void DamageMpqFile(const std::filesystem::path& archivePath, std::string_view name) {
  const StoredPlace place = StoredPlaceOf(archivePath, name);
  // Opening for reading as well as writing keeps the existing content; std::ios::out alone would
  // truncate the archive.
  std::fstream stream(archivePath, std::ios::binary | std::ios::in | std::ios::out);
  stream.seekp(static_cast<std::streamoff>(place.offset));
  const std::string junk(place.size, '\xA5');
  stream.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  if (!stream.flush()) throw std::runtime_error("cannot damage " + archivePath.string());
}

std::uint64_t MpqFileOffset(const std::filesystem::path& archivePath, std::string_view name) {
  return StoredPlaceOf(archivePath, name).offset;
}

std::uint32_t MpqMaxFileCount(const std::filesystem::path& archivePath) {
  HANDLE raw = nullptr;
  if (!SFileOpenArchive(archivePath.c_str(), 0, MPQ_OPEN_READ_ONLY, &raw)) {
    Fail("open " + archivePath.string());
  }
  ArchiveHandle archive(raw);
  return SFileGetMaxFileCount(archive.Get());
}
