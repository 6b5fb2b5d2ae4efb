// Files are named through the wide functions with the path's own UTF-16 form, which
// NativePath builds from the launcher's ANSI texts; so a Cyrillic client folder works whatever
// the C library thinks narrow text is.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <limits>

#include "platform/files/atomic_file.h"
#include "platform/text/display_text.h"

namespace platform {
namespace {

std::atomic<unsigned> temporaryCounter{0};

// Messages name the whole path: a player reading "patches\x.mpq" cannot tell where that is.
std::string FullName(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return DisplayPath(error ? path : absolute);
}

FileError Failure(const char* action, const std::filesystem::path& path, DWORD error) {
  return FileError(std::string(action) + " '" + FullName(path) + "': " + SystemErrorText(error));
}

// Renames over target, durably; the content must be on disk already. Returns the error, or 0.
DWORD MoveDurably(const std::filesystem::path& from, const std::filesystem::path& target) {
  // A reader that holds the target open without delete sharing (a virus scanner, the game's
  // own file watcher) makes the replace fail for a moment; such holds are short, so try a
  // few times before giving up and keeping the old file.
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(from.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return 0;
    }
    const DWORD error = ::GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 50) {
      return error;
    }
    ::Sleep(20);
  }
}

bool HeldByAProgram(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

// Windows will not replace the file of a running program or a loaded library, but renames it:
// the program keeps running from the renamed file. So the old file goes aside in its own
// folder (same volume, so the rename cannot turn into a copy), the new one takes its name,
// and the old one comes back when that fails. The file set aside is removed at a later start
// (platform/files/set_aside.h). Returns the error of the first refused replace, or 0.
DWORD SetAsideAndMove(const std::filesystem::path& from, const std::filesystem::path& target,
                      DWORD refused) {
  // The same errors come from a folder or a read-only file in the target's place; those are
  // refused as before, never moved out of the way.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return refused;
  }
  std::filesystem::path aside;
  for (unsigned n = 1;; ++n) {
    aside = target;
    aside += L".veyrmoor-old-" + std::to_wstring(n);
    if (::MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) break;
    const DWORD error = ::GetLastError();
    if ((error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) || n >= 1000) return refused;
  }
  if (::MoveFileExW(from.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
  const DWORD error = ::GetLastError();
  ::MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
  return error;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target) : target_(std::move(target)) {
  const std::wstring prefix = L".tmp-" + std::to_wstring(::GetCurrentProcessId()) + L"-";
  for (int attempt = 0;; ++attempt) {
    temporary_ = target_;
    temporary_ += prefix + std::to_wstring(temporaryCounter++);
    // CREATE_NEW refuses any name that exists, a link to elsewhere included.
    HANDLE file = ::CreateFileW(temporary_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle_ = file;
      return;
    }
    DWORD error = ::GetLastError();
    // A name left over by an earlier process with our id is skipped, not reused.
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt >= 100) {
      finished_ = true;  // nothing of ours exists to be removed
      throw Failure("Cannot write", target_, error);
    }
  }
}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

void AtomicFileWriter::Write(const void* data, std::size_t size) {
  if (handle_ == nullptr)
    throw FileError("Cannot write '" + FullName(target_) + "': already closed");
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(static_cast<HANDLE>(handle_), bytes, chunk, &written, nullptr)) {
      throw Failure("Cannot write", target_, ::GetLastError());
    }
    bytes += written;
    size -= written;
  }
}

void AtomicFileWriter::Commit(InUseTarget inUse) {
  if (handle_ == nullptr)
    throw FileError("Cannot write '" + FullName(target_) + "': already closed");
  HANDLE file = static_cast<HANDLE>(handle_);
  handle_ = nullptr;
  DWORD error = 0;
  if (!::FlushFileBuffers(file)) error = ::GetLastError();
  if (!::CloseHandle(file) && error == 0) error = ::GetLastError();
  if (error == 0) error = MoveDurably(temporary_, target_);
  if (HeldByAProgram(error) && inUse == InUseTarget::kSetAside) {
    error = SetAsideAndMove(temporary_, target_, error);
  }
  finished_ = true;
  if (error != 0) {
    ::DeleteFileW(temporary_.c_str());
    throw Failure("Cannot replace", target_, error);
  }
}

void AtomicFileWriter::Discard() {
  if (handle_ != nullptr) {
    ::CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
  }
  if (!finished_) {
    ::DeleteFileW(temporary_.c_str());
    finished_ = true;
  }
}

namespace {
HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
}  // namespace

PartialFile::PartialFile(std::filesystem::path path, std::int64_t keep) : path_(std::move(path)) {
  // Readers may look (a virus scanner); nobody else may write meanwhile. Whatever stands at the
  // name is never followed: a part worth continuing is opened only when it is a plain file of
  // one name and no reparse point (symbolic link, junction, mount point); anything else is
  // removed (the link itself) and the file made anew with CREATE_NEW, which a link in its place
  // also refuses.
  HANDLE file = INVALID_HANDLE_VALUE;
  if (keep > 0) {
    file = ::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    if (file != INVALID_HANDLE_VALUE &&
        (!::GetFileInformationByHandle(file, &information) ||
         (information.dwFileAttributes &
          (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
         information.nNumberOfLinks != 1)) {
      ::CloseHandle(file);
      file = INVALID_HANDLE_VALUE;
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    keep = 0;
    for (int attempt = 0;; ++attempt) {
      file = ::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (file != INVALID_HANDLE_VALUE) break;
      const DWORD error = ::GetLastError();
      if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt >= 3) {
        throw Failure("Cannot write", path_, error);
      }
      // A junction is a folder to the system: it goes with RemoveDirectoryW, which removes the
      // junction and nothing it points to.
      if (!::DeleteFileW(path_.c_str()) && !::RemoveDirectoryW(path_.c_str())) {
        throw Failure("Cannot write", path_, error);
      }
    }
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  LARGE_INTEGER length{};
  LARGE_INTEGER position{};
  if (!::GetFileSizeEx(file, &length)) {
    const DWORD error = ::GetLastError();
    Close();
    throw Failure("Cannot write", path_, error);
  }
  size_ = std::clamp<std::int64_t>(keep, 0, length.QuadPart);
  position.QuadPart = size_;
  if (!::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) {
    const DWORD error = ::GetLastError();
    Close();
    throw Failure("Cannot write", path_, error);
  }
  handedOver_ = settled_ = size_;
}

PartialFile::~PartialFile() { Close(); }

void PartialFile::Close() {
  if (handle_ != -1) ::CloseHandle(AsHandle(handle_));
  handle_ = -1;
}

void PartialFile::Write(const void* data, std::size_t size) {
  if (handle_ == -1) throw FileError("Cannot write '" + FullName(path_) + "': already closed");
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(AsHandle(handle_), bytes, chunk, &written, nullptr)) {
      throw Failure("Cannot write", path_, ::GetLastError());
    }
    bytes += written;
    size -= written;
    size_ += written;
  }
  handedOver_ = size_;
}

void PartialFile::StartWriteBack() { handedOver_ = size_; }

void PartialFile::Restart() {
  if (handle_ == -1) throw FileError("Cannot write '" + FullName(path_) + "': already closed");
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(AsHandle(handle_), start, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(AsHandle(handle_))) {
    throw Failure("Cannot write", path_, ::GetLastError());
  }
  size_ = handedOver_ = settled_ = 0;
}

void PartialFile::Sync() {
  if (handle_ == -1) throw FileError("Cannot write '" + FullName(path_) + "': already closed");
  if (!::FlushFileBuffers(AsHandle(handle_))) {
    throw Failure("Cannot write", path_, ::GetLastError());
  }
}

void PartialFile::MoveTo(const std::filesystem::path& target) {
  Sync();
  Close();
  if (const DWORD error = MoveDurably(path_, target); error != 0) {
    throw Failure("Cannot replace", target, error);
  }
}

}  // namespace platform
