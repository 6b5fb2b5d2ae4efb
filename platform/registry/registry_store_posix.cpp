// The registry of POSIX systems: one REGEDIT4 text file holding both hives under their full
// names. Reads take the file as it is now; a change is made under an advisory lock on a file
// beside the store, on a fresh read, and lands through an atomic replacement, so two launchers
// (or a launcher and a patch install) never lose each other's values and a crash never leaves
// half a registry behind.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <system_error>

#include "platform/files/atomic_file.h"
#include "platform/registry/regedit_document.h"
#include "platform/registry/registry_backend.h"
#include "platform/wine/wine_prefix.h"

namespace platform {
namespace {

std::filesystem::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry;
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return found->pw_dir;
  }
  return ".";
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);  // also releases a lock taken on it
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

RegistryError StoreError(const std::filesystem::path& store, int error) {
  return RegistryError("Cannot read registry file '" + store.string() +
                       "': " + std::generic_category().message(error));
}

// No file (or no folder for it) is an empty registry; anything else that stops us reading it
// is an error, so a store we cannot see is never taken for an empty one and overwritten.
RegeditDocument LoadStore(const std::filesystem::path& store) {
  FileDescriptor file(::open(store.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return RegeditDocument();
    throw StoreError(store, errno);
  }
  std::string text;
  char buffer[1 << 16];
  while (true) {
    ssize_t count = ::read(file.Get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw StoreError(store, errno);
    if (count == 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return RegeditDocument::Parse(text, store.string());
}

enum class Change { Refused, None, Made };

// Runs `change` on a fresh copy of the store while holding the store's lock and writes the
// result back when something changed. False when the store cannot be written: then the key
// behaves as one that cannot be opened for writing.
bool ModifyStore(const std::filesystem::path& store, bool createFolder,
                 const std::function<Change(RegeditDocument&)>& change) {
  std::filesystem::path folder = store.parent_path();
  if (folder.empty()) folder = ".";
  if (createFolder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }
  std::filesystem::path lockPath = store;
  lockPath += ".lock";
  FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (lock.Get() < 0 || ::access(folder.c_str(), W_OK) != 0) return false;
  while (::flock(lock.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }

  RegeditDocument document = LoadStore(store);
  switch (change(document)) {
    case Change::Refused:
      return false;
    case Change::None:
      return true;
    case Change::Made:
      break;
  }
  try {
    ReplaceFile(store, document.Text());
  } catch (const FileError&) {
    return false;
  }
  return true;
}

class RegistryStore final : public RegistryBackend {
 public:
  explicit RegistryStore(RegistryRoot root)
      : hive_(RegistryRootName(root)), store_(RegistryStorePath()) {}

  bool KeyExists(std::string_view path) override {
    std::optional<std::string> key = FullKey(path);
    return key && LoadStore(store_).HasKey(*key);
  }

  bool OpenKey(std::string_view path, bool canCreate) override {
    currentKey_.reset();
    std::optional<std::string> key = FullKey(path);
    if (!key) return false;
    // Opening a missing key without creating it needs no lock and must create nothing.
    if (!canCreate && !LoadStore(store_).HasKey(*key)) return false;
    // Opening is for writing too, so it takes the lock once: a store that cannot be written
    // refuses the key here, as the system registry refuses full access to a protected key.
    bool opened = ModifyStore(store_, canCreate, [&](RegeditDocument& document) {
      if (document.HasKey(*key)) return Change::None;
      if (!canCreate) return Change::Refused;
      document.CreateKey(*key);
      return Change::Made;
    });
    if (opened) currentKey_ = std::move(key);
    return opened;
  }

  void CloseKey() override { currentKey_.reset(); }

  bool HasCurrentKey() const override { return currentKey_.has_value(); }

  std::optional<RegistryValue> QueryValue(std::string_view name) override {
    if (!currentKey_) return std::nullopt;
    return LoadStore(store_).Find(*currentKey_, name);
  }

  bool SetValue(std::string_view name, std::uint32_t type,
                std::span<const std::uint8_t> data) override {
    if (!currentKey_) return false;
    RegistryValue value{type, std::vector<std::uint8_t>(data.begin(), data.end())};
    // A key removed since it was opened stays removed, as it would on Windows.
    return ModifyStore(store_, false, [&](RegeditDocument& document) {
      return document.Set(*currentKey_, name, value) ? Change::Made : Change::Refused;
    });
  }

 private:
  std::optional<std::string> FullKey(std::string_view path) const {
    return RegeditDocument::KeyPathUnder(hive_, path);
  }

  std::string hive_;
  std::filesystem::path store_;
  std::optional<std::string> currentKey_;
};

}  // namespace

std::filesystem::path RegistryStorePath() {
  if (const char* path = std::getenv("VEYRMOOR_REGISTRY"); path != nullptr && *path != '\0')
    return path;
  // A relative XDG_CONFIG_HOME is to be ignored, so a launcher started elsewhere finds the same
  // file.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    return std::filesystem::path(config) / "veyrmoor" / "registry.reg";
  }
  return HomeFolder() / ".config" / "veyrmoor" / "registry.reg";
}

std::unique_ptr<RegistryBackend> MakeRegistryBackend(RegistryRoot root) {
  if (const std::optional<std::filesystem::path>& prefix = ClientWinePrefix()) {
    return MakeWineRegistry(*prefix, root);
  }
  return std::make_unique<RegistryStore>(root);
}

}  // namespace platform
