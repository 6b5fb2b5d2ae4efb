#include <StormLib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <utility>

#include "platform/files/durable_file.h"
#include "platform/mpq/mpq_archive.h"
#include "platform/mpq/mpq_header.h"
#include "platform/mpq/mpq_read_guard.h"
#include "platform/text/text_lines.h"

namespace platform {
namespace {

HANDLE AsHandle(void* handle) { return static_cast<HANDLE>(handle); }

std::string LastErrorText() { return MpqErrorText(GetLastError()); }

// Archives made by older tools start with a small file table; it is grown in steps like this
// rather than to the full maximum at once, which would bloat every archive a patch touches.
constexpr std::uint32_t kSmallestGrowth = 0x1000;

// File times in archives are Windows FILETIMEs: 100 ns steps since 1601.
ULONGLONG NowAsFileTime() {
  constexpr ULONGLONG kSecondsFrom1601To1970 = 11644473600ULL;
  return (static_cast<ULONGLONG>(std::time(nullptr)) + kSecondsFrom1601To1970) * 10000000ULL;
}

}  // namespace

// --- MpqFile ---------------------------------------------------------------------------------

MpqFile::~MpqFile() { Release(); }

MpqFile::MpqFile(MpqFile&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      archive_(std::move(other.archive_)),
      error_(std::move(other.error_)) {}

MpqFile& MpqFile::operator=(MpqFile&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, nullptr);
    archive_ = std::move(other.archive_);
    error_ = std::move(other.error_);
  }
  return *this;
}

void MpqFile::Release() {
  if (handle_ != nullptr) SFileCloseFile(AsHandle(handle_));
  handle_ = nullptr;
}

std::uint64_t MpqFile::Size() const {
  if (handle_ == nullptr) return 0;
  DWORD high = 0;
  DWORD low = SFileGetFileSize(AsHandle(handle_), &high);
  if (low == SFILE_INVALID_SIZE && high == 0) return 0;
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

namespace {

// The archive-wide facts the look at a file's stored data needs, as the library has them.
MpqArchiveLayout ArchiveLayout(HANDLE archive, const std::filesystem::path& path) {
  MpqArchiveLayout layout;
  layout.path = path;
  std::error_code unknown;
  const std::uintmax_t fileBytes = std::filesystem::file_size(path, unknown);
  if (!unknown) layout.fileBytes = fileBytes;
  ULONGLONG offset = 0;
  DWORD sector = 0;
  if (SFileGetFileInfo(archive, SFileMpqHeaderOffset, &offset, sizeof(offset), nullptr)) {
    layout.headerOffset = offset;
  }
  if (SFileGetFileInfo(archive, SFileMpqSectorSize, &sector, sizeof(sector), nullptr)) {
    layout.sectorSize = sector;
  }
  const TMPQHeader* header = static_cast<const TMPQArchive*>(archive)->pHeader;
  layout.formatOne = header == nullptr || header->wFormatVersion == MPQ_FORMAT_VERSION_1;
  return layout;
}

// Why the library must not be asked to read the open file (see mpq_read_guard.h): what its
// tables say of the file is asked of the library here, and looked at by the guard.
std::optional<std::string> ReadFault(HANDLE file, const MpqArchiveLayout& archive) {
  DWORD size = 0;
  DWORD stored = 0;
  DWORD flags = 0;
  if (!SFileGetFileInfo(file, SFileInfoFileSize, &size, sizeof(size), nullptr) ||
      !SFileGetFileInfo(file, SFileInfoCompressedSize, &stored, sizeof(stored), nullptr) ||
      !SFileGetFileInfo(file, SFileInfoFlags, &flags, sizeof(flags), nullptr)) {
    return LastErrorText();
  }
  MpqStoredFile facts;
  facts.size = size;
  facts.storedSize = stored;
  facts.flags = flags;
  if (std::optional<std::string> fault = MpqStoredSizeFault(facts, archive.fileBytes)) {
    return fault;
  }
  ULONGLONG byteOffset = 0;
  if (!SFileGetFileInfo(file, SFileInfoByteOffset, &byteOffset, sizeof(byteOffset), nullptr)) {
    return LastErrorText();
  }
  facts.offset = byteOffset;
  DWORD key = 0;
  if ((flags & MPQ_FILE_ENCRYPTED) != 0 &&
      SFileGetFileInfo(file, SFileInfoEncryptionKey, &key, sizeof(key), nullptr)) {
    facts.key = key;
  }
  return MpqStoredDataFault(facts, archive);
}

}  // namespace

bool MpqFile::ReadAll(std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (handle_ == nullptr) {
    error_ = "The file is not open";
    return false;
  }
  DWORD high = 0;
  DWORD low = SFileGetFileSize(AsHandle(handle_), &high);
  if (low == SFILE_INVALID_SIZE && high == 0) {
    // Without a size the file would read as empty and be installed as such.
    error_ = LastErrorText();
    return false;
  }
  std::uint64_t size = (static_cast<std::uint64_t>(high) << 32) | low;
  if (size > 0xFFFFFFFFULL) {
    error_ = "The file is too large to be read whole";
    return false;
  }
  if (size == 0) return true;
  if (std::optional<std::string> fault = ReadFault(AsHandle(handle_), archive_)) {
    error_ = *fault;
    return false;
  }
  SFileSetFilePointer(AsHandle(handle_), 0, nullptr, FILE_BEGIN);
  // The size is only the archive's claim: a damaged one may claim gigabytes for a file it holds
  // a few bytes of. So the bytes are read in pieces and the buffer grows only as far as data
  // actually comes.
  constexpr std::uint64_t kPiece = 16u << 20;
  bytes.reserve(static_cast<std::size_t>(std::min(size, kPiece)));
  while (bytes.size() < size) {
    const std::size_t start = bytes.size();
    const auto want = static_cast<DWORD>(std::min<std::uint64_t>(kPiece, size - start));
    bytes.resize(start + want);
    DWORD read = 0;
    if (!SFileReadFile(AsHandle(handle_), bytes.data() + start, want, &read, nullptr) ||
        read != want) {
      // The library may not set an error when the data simply ends early.
      error_ = read != want && GetLastError() == ERROR_SUCCESS ? MpqErrorText(ERROR_HANDLE_EOF)
                                                               : LastErrorText();
      bytes.clear();
      return false;
    }
  }
  return true;
}

// --- MpqArchive ------------------------------------------------------------------------------

MpqArchive::~MpqArchive() {
  if (handle_ != nullptr) SFileCloseArchive(AsHandle(handle_));
}

MpqArchive::MpqArchive(MpqArchive&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      maxFileCount_(other.maxFileCount_),
      error_(std::move(other.error_)) {}

MpqArchive& MpqArchive::operator=(MpqArchive&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) SFileCloseArchive(AsHandle(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
    maxFileCount_ = other.maxFileCount_;
    error_ = std::move(other.error_);
  }
  return *this;
}

bool MpqArchive::Fail(std::string_view what) {
  error_ = what.empty() ? LastErrorText() : std::string(what);
  return false;
}

namespace {

// StormLib (Debian's 9.22) closes descriptor 0 when it cannot open an archive's file at all,
// and in a long-running launcher descriptor 0 may by then be a socket or another open file.
// So a file that will not open is found out here, with the system's reason, and StormLib is
// only asked about files that do.
bool FileOpens(const std::filesystem::path& path, const char* mode, std::string& error) {
  std::FILE* file = std::fopen(path.string().c_str(), mode);
  if (file == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  std::fclose(file);
  return true;
}

// The library reads an archive's listfile and attributes while opening it, where nothing can
// look at them first. So an archive is opened without them, they are looked at as any file
// is before it is read, and only then is the listfile read (reading needs no attributes).
// Opened so, the library keeps the archive read-only.
std::optional<std::string> OpenWithoutSpecialFiles(const std::filesystem::path& path,
                                                   HANDLE& handle) {
  // A damaged header can make the library abort the program (see mpq_header.h).
  if (std::optional<std::string> fault = MpqHeaderFault(path)) return fault;
  if (!SFileOpenArchive(path.c_str(), 0,
                        MPQ_OPEN_READ_ONLY | MPQ_OPEN_NO_LISTFILE | MPQ_OPEN_NO_ATTRIBUTES,
                        &handle)) {
    return std::string();
  }
  const MpqArchiveLayout layout = ArchiveLayout(handle, path);
  for (const char* special : {LISTFILE_NAME, ATTRIBUTES_NAME}) {
    HANDLE file = nullptr;
    if (!SFileOpenFileEx(handle, special, SFILE_OPEN_FROM_MPQ, &file)) continue;
    std::optional<std::string> fault = ReadFault(file, layout);
    SFileCloseFile(file);
    if (fault) {
      SFileCloseArchive(std::exchange(handle, nullptr));
      return fault;
    }
  }
  return std::nullopt;
}

}  // namespace

MpqArchive MpqArchive::OpenForUpdate(const std::filesystem::path& path,
                                     std::uint32_t maxFileCount) {
  MpqArchive archive;
  archive.path_ = path;
  archive.maxFileCount_ = maxFileCount;
  HANDLE handle = nullptr;
  if (!FileOpens(path, "r+b", archive.error_)) return archive;
  // Opening for update reads the special files at once, so they are looked at in an open for
  // reading first.
  if (std::optional<std::string> fault = OpenWithoutSpecialFiles(path, handle)) {
    archive.Fail(*fault);
    return archive;
  }
  SFileCloseArchive(std::exchange(handle, nullptr));
  if (!SFileOpenArchive(path.c_str(), 0, 0, &handle)) {
    archive.Fail({});
    return archive;
  }
  archive.handle_ = handle;
  return archive;
}

MpqArchive MpqArchive::OpenForReading(const std::filesystem::path& path) {
  MpqArchive archive;
  archive.path_ = path;
  HANDLE handle = nullptr;
  if (!FileOpens(path, "rb", archive.error_)) return archive;
  if (std::optional<std::string> fault = OpenWithoutSpecialFiles(path, handle)) {
    archive.Fail(*fault);
    return archive;
  }
  // Without a listfile in the archive this fails, which is no fault.
  SFileAddListFile(handle, nullptr);
  archive.handle_ = handle;
  return archive;
}

MpqArchive MpqArchive::Create(const std::filesystem::path& path, int formatVersion,
                              std::uint32_t maxFileCount, bool withListfile) {
  MpqArchive archive;
  archive.path_ = path;
  archive.maxFileCount_ = maxFileCount;
  if (formatVersion != 1 && formatVersion != 2) {
    archive.error_ = "Only archive format versions 1 and 2 can be created";
    return archive;
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);  // the library refuses to create over a file

  SFILE_CREATE_MPQ info{};
  info.cbSize = sizeof(info);
  info.dwMpqVersion = formatVersion == 1 ? MPQ_FORMAT_VERSION_1 : MPQ_FORMAT_VERSION_2;
  info.dwFileFlags1 = withListfile ? MPQ_FILE_DEFAULT_INTERNAL : 0;
  info.dwFileFlags2 = 0;
  info.dwFileFlags3 = 0;
  info.dwAttrFlags = 0;
  info.dwSectorSize = 0x1000;
  info.dwRawChunkSize = 0;
  info.dwMaxFileCount = maxFileCount;
  HANDLE handle = nullptr;
  // Leave an empty file for the library to take over: making a file that does not exist yet
  // is one of the failed opens after which it closes descriptor 0.
  if (!FileOpens(path, "wb", archive.error_)) return archive;
  if (!SFileCreateArchive2(path.c_str(), &info, &handle)) {
    archive.Fail({});
    return archive;
  }
  archive.handle_ = handle;
  return archive;
}

MpqFile MpqArchive::OpenFile(std::string_view name) {
  MpqFile file;
  if (handle_ == nullptr) {
    file.error_ = "The archive is not open";
    return file;
  }
  std::string zeroTerminated(name);
  HANDLE handle = nullptr;
  if (!SFileOpenFileEx(AsHandle(handle_), zeroTerminated.c_str(), SFILE_OPEN_FROM_MPQ, &handle)) {
    file.error_ = LastErrorText();
    return file;
  }
  file.handle_ = handle;
  file.archive_ = ArchiveLayout(AsHandle(handle_), path_);
  return file;
}

bool MpqArchive::HasFile(std::string_view name) {
  if (handle_ == nullptr) return false;
  return SFileHasFile(AsHandle(handle_), std::string(name).c_str());
}

bool MpqArchive::GrowFileTable() {
  DWORD current = SFileGetMaxFileCount(AsHandle(handle_));
  if (current >= maxFileCount_) return false;
  std::uint64_t wanted = std::max<std::uint64_t>(std::uint64_t{current} * 2, kSmallestGrowth);
  DWORD next = static_cast<DWORD>(std::min<std::uint64_t>(wanted, maxFileCount_));
  return SFileSetMaxFileCount(AsHandle(handle_), next);
}

bool MpqArchive::AddFile(std::string_view name, std::span<const std::uint8_t> bytes,
                         bool compress) {
  if (handle_ == nullptr) return Fail("The archive is not open");
  if (bytes.size() > 0xFFFFFFFFULL) return Fail("The file is too large for an archive");
  const std::string zeroTerminated(name);
  const DWORD size = static_cast<DWORD>(bytes.size());
  const DWORD flags = MPQ_FILE_REPLACEEXISTING | (compress ? MPQ_FILE_COMPRESS : 0);

  // In an archive without a listfile the library knows an existing file only by its hash and
  // cannot replace it (it stops the process). Opening it by name teaches the library its name.
  HANDLE existing = nullptr;
  if (SFileOpenFileEx(AsHandle(handle_), zeroTerminated.c_str(), SFILE_OPEN_FROM_MPQ, &existing)) {
    SFileCloseFile(existing);
  }

  HANDLE file = nullptr;
  bool created = SFileCreateFile(AsHandle(handle_), zeroTerminated.c_str(), NowAsFileTime(), size,
                                 0, flags, &file);
  // A full file table reads as a full disk; grow it within the allowed maximum and try again.
  if (!created && GetLastError() == ERROR_DISK_FULL && GrowFileTable()) {
    created = SFileCreateFile(AsHandle(handle_), zeroTerminated.c_str(), NowAsFileTime(), size, 0,
                              flags, &file);
  }
  if (!created) return Fail({});

  bool written = true;
  if (size > 0) {
    written = SFileWriteFile(file, bytes.data(), size, compress ? MPQ_COMPRESSION_ZLIB : 0);
  }
  std::string writeError = written ? std::string() : LastErrorText();
  // Finishing also discards a file whose writing failed.
  bool finished = SFileFinishFile(file);
  if (!written) return Fail(writeError);
  if (!finished) return Fail({});
  return true;
}

bool MpqArchive::RemoveFile(std::string_view name) {
  if (handle_ == nullptr) return Fail("The archive is not open");
  if (!SFileRemoveFile(AsHandle(handle_), std::string(name).c_str(), 0)) return Fail({});
  return true;
}

namespace {

bool IsInternalFile(const char* name) {
  if (name == nullptr) return false;
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  for (std::string_view internal : {LISTFILE_NAME, ATTRIBUTES_NAME, SIGNATURE_NAME}) {
    std::string_view candidate(name);
    if (candidate.size() == internal.size() &&
        std::equal(candidate.begin(), candidate.end(), internal.begin(),
                   [&](char a, char b) { return lower(a) == lower(b); })) {
      return true;
    }
  }
  return false;
}

// The bytes one file entry takes in the archive, with the checksums of its raw chunks that
// archives of format 4 keep behind the data.
std::uint64_t StoredLength(const TMPQArchive& archive, const TFileEntry& entry) {
  std::uint64_t length = entry.dwCmpSize;
  const DWORD chunkSize = archive.pHeader->dwRawChunkSize;
  if (chunkSize != 0 && entry.dwCmpSize != 0) {
    length += (std::uint64_t{entry.dwCmpSize} + chunkSize - 1) / chunkSize * MD5_DIGEST_SIZE;
  }
  return length;
}

// The largest header any format has; the library may write its own format's whole header.
constexpr std::uint64_t kLargestHeader = MPQ_HEADER_SIZE_V4;

}  // namespace

std::uint64_t MpqArchive::FileLength() const {
  std::error_code error;
  const std::uintmax_t length = std::filesystem::file_size(path_, error);
  return error ? 0 : length;
}

std::vector<FileRegion> MpqArchive::RegionsUpdatesMayOverwrite() {
  std::vector<FileRegion> regions;
  const std::uint64_t length = FileLength();
  const auto add = [&](std::uint64_t begin, std::uint64_t end) {
    end = std::min(end, length);
    if (begin >= end) return;
    // Kept sorted and apart, so that a restore writes each byte once.
    if (!regions.empty() && begin <= regions.back().offset + regions.back().length) {
      FileRegion& last = regions.back();
      last.length = std::max(last.offset + last.length, end) - last.offset;
      return;
    }
    regions.push_back({begin, end - begin});
  };
  if (handle_ == nullptr) return regions;
  const TMPQArchive& archive = *static_cast<const TMPQArchive*>(handle_);
  if (archive.pHeader == nullptr || archive.pFileTable == nullptr) {
    add(0, length);  // nothing to go by: all of it
    return regions;
  }
  // New data goes where the library finds free space: behind the file whose data ends last.
  // Its own listfile, attributes and signature do not count there, as it writes them anew at
  // every flush; neither do the tables, which it writes behind everything else.
  std::uint64_t dataEnd = archive.pHeader->dwHeaderSize;
  for (DWORD i = 0; i < archive.dwFileTableSize; ++i) {
    const TFileEntry& entry = archive.pFileTable[i];
    if ((entry.dwFlags & MPQ_FILE_EXISTS) == 0 || entry.dwCmpSize == 0) continue;
    if (IsInternalFile(entry.szFileName)) continue;
    dataEnd = std::max<std::uint64_t>(dataEnd, entry.ByteOffset + StoredLength(archive, entry));
  }
  if (archive.pUserData != nullptr) {
    add(archive.UserDataPos, archive.UserDataPos + sizeof(TMPQUserData));
  }
  add(archive.MpqPos, archive.MpqPos + kLargestHeader);
  add(archive.MpqPos + dataEnd, length);
  return regions;
}

bool MpqArchive::Flush() {
  if (handle_ == nullptr) return Fail("The archive is not open");
  SetLastError(ERROR_SUCCESS);
  if (!SFileFlushArchive(AsHandle(handle_))) return Fail({});
  // The library leaves its writes in the system's cache; a power cut would lose them.
  try {
    SyncFile(path_);
  } catch (const FileError& error) {
    return Fail(error.what());
  }
  return true;
}

std::uint64_t MpqArchive::ReclaimableBytes() {
  if (handle_ == nullptr) return 0;
  const TMPQArchive& archive = *static_cast<const TMPQArchive*>(handle_);
  const TMPQHeader* header = archive.pHeader;
  if (header == nullptr || archive.pFileTable == nullptr) return 0;
  std::uint64_t used = archive.MpqPos + header->dwHeaderSize;
  for (DWORD i = 0; i < archive.dwFileTableSize; ++i) {
    const TFileEntry& entry = archive.pFileTable[i];
    if ((entry.dwFlags & MPQ_FILE_EXISTS) != 0) used += StoredLength(archive, entry);
  }
  if (header->wFormatVersion >= MPQ_FORMAT_VERSION_3) {
    used += header->HetTableSize64 + header->BetTableSize64 + header->HashTableSize64 +
            header->BlockTableSize64 + header->HiBlockTableSize64;
  } else {
    used += std::uint64_t{header->dwHashTableSize} * sizeof(TMPQHash) +
            std::uint64_t{header->dwBlockTableSize} * sizeof(TMPQBlock);
    if (header->HiBlockTablePos64 != 0) {
      used += std::uint64_t{header->dwBlockTableSize} * sizeof(USHORT);
    }
  }
  const std::uint64_t length = FileLength();
  return length > used ? length - used : 0;
}

bool MpqArchive::Reopen() {
  MpqArchive again = OpenForUpdate(path_, maxFileCount_);
  handle_ = std::exchange(again.handle_, nullptr);
  if (handle_ == nullptr) return Fail(again.error_);
  return true;
}

MpqArchive::Compaction MpqArchive::Compact() {
  if (handle_ == nullptr) {
    Fail("The archive is not open");
    return Compaction::Failed;
  }
  if (!Flush()) return Compaction::Failed;
  if (ReclaimableBytes() == 0) return Compaction::NothingToReclaim;

  // The library compacts by writing a new file beside the one it has open and renaming it
  // over that one, and writes the new file's tables only after the rename: an interruption
  // there would leave an archive without tables. So it works on a second name of the archive
  // in a folder of its own; the archive's own name is given the new file only once that is
  // complete and on disk. A hard link costs nothing; where there are none, a copy is made.
  const std::filesystem::path folder = CompactionFolder(path_);
  const std::filesystem::path work = folder / path_.filename();
  std::string error;
  if (!RemoveCompactionLeftovers(path_, error)) {
    Fail(error);
    return Compaction::Failed;
  }
  SFileCloseArchive(AsHandle(std::exchange(handle_, nullptr)));
  Compaction result = Compaction::Failed;
  try {
    std::filesystem::create_directory(folder);
    std::error_code noLink;
    std::filesystem::create_hard_link(path_, work, noLink);
    if (noLink) std::filesystem::copy_file(path_, work);

    HANDLE handle = nullptr;
    if (!FileOpens(work, "r+b", error) || !SFileOpenArchive(work.c_str(), 0, 0, &handle)) {
      if (error.empty()) error = LastErrorText();
      throw FileError(error);
    }
    SetLastError(ERROR_SUCCESS);
    const bool compacted = SFileCompactArchive(handle, nullptr, false);
    const DWORD compactError = GetLastError();
    const bool closed = SFileCloseArchive(handle);
    if (!compacted) {
      result =
          compactError == ERROR_UNKNOWN_FILE_NAMES ? Compaction::NamesUnknown : Compaction::Failed;
      throw FileError(MpqErrorText(compactError));
    }
    if (!closed) throw FileError(LastErrorText());
    RenameOver(work, path_);
    result = Compaction::Done;
  } catch (const std::exception& failure) {
    error_ = failure.what();
  }
  RemoveCompactionLeftovers(path_, error);
  // After a success the new archive is in place even if this object cannot open it again.
  Reopen();
  return result;
}

void MpqArchive::Abandon() {
  if (handle_ == nullptr) return;
  // Closing writes the tables, the listfile and the attributes when the library holds them
  // changed; with those marks cleared it writes nothing.
  TMPQArchive* archive = static_cast<TMPQArchive*>(handle_);
  archive->dwFlags &= ~(MPQ_FLAG_CHANGED | MPQ_FLAG_LISTFILE_NEW | MPQ_FLAG_ATTRIBUTES_NEW |
                        MPQ_FLAG_SIGNATURE_NEW);
  SFileCloseArchive(AsHandle(std::exchange(handle_, nullptr)));
}

bool MpqArchive::Close() {
  if (handle_ == nullptr) return true;
  HANDLE handle = AsHandle(std::exchange(handle_, nullptr));
  // Flushing first tells us whether the tables reached the disk; closing alone would also
  // flush but its result says nothing about that.
  SetLastError(ERROR_SUCCESS);
  bool flushed = SFileFlushArchive(handle);
  std::string flushError = flushed ? std::string() : LastErrorText();
  bool closed = SFileCloseArchive(handle);
  if (!flushed) return Fail(flushError);
  if (!closed) return Fail({});
  return true;
}

std::vector<std::string> MpqArchive::ListFiles() {
  std::vector<std::string> names;
  MpqFile listfile = OpenFile(LISTFILE_NAME);
  std::vector<std::uint8_t> bytes;
  if (!listfile.IsOpen() || !listfile.ReadAll(bytes)) return names;
  std::set<std::string> seen;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (std::string& name : SplitTextLines(text)) {
    if (!name.empty() && HasFile(name) && seen.insert(name).second) names.push_back(name);
  }
  return names;
}

}  // namespace platform
