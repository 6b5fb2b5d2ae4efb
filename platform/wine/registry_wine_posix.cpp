// The registry of a Linux player's Wine prefix, where the game and its installer keep their
// values. Wine's server holds that registry in memory and writes its files when it likes, so
// the files are never written behind its back: values go in through Wine's own `reg import`,
// and come out through `reg export`, which sees what a running Windows program has just
// written (while no Wine runs in the prefix, the settings come straight from its user.reg).
// Both speak UTF-16 files, converted from and to the players' code page as the ANSI registry
// functions convert, so the game reads back exactly the bytes the launcher wrote; the files'
// text forms are read and written in wine_registry_text.cpp, this file runs Wine.
// Every key is taken in the 32-bit view, where the 32-bit game and its installer look.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "platform/registry/regedit_document.h"
#include "platform/registry/registry_backend.h"
#include "platform/text/code_page.h"
#include "platform/wine/wine_prefix.h"
#include "platform/wine/wine_registry_text.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

using Values = WineRegistryValues;

// A file for `reg` to read or write, where the prefix's programs can reach it: the prefix's own
// temporary folder, which its c: drive shows. Removed with the object.
class ExchangeFile {
 public:
  explicit ExchangeFile(const fs::path& prefix) {
    std::error_code error;
    fs::path folder = prefix / "drive_c" / "windows" / "temp";
    if (!fs::is_directory(folder, error)) folder = fs::temp_directory_path(error);
    std::string pattern = (folder / "veyrmoor-registry-XXXXXX.reg").string();
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) return;
    ::close(fd);
    path_ = pattern;
    windowsPath_ = WindowsPathOf(prefix, path_);
  }
  ~ExchangeFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  ExchangeFile(const ExchangeFile&) = delete;
  ExchangeFile& operator=(const ExchangeFile&) = delete;

  const fs::path& Path() const { return path_; }
  // nullopt when the file could not be made or no drive of the prefix shows it.
  const std::optional<std::string>& WindowsPath() const { return windowsPath_; }

 private:
  fs::path path_;
  std::optional<std::string> windowsPath_;
};

bool WriteUtf16File(const fs::path& path, std::u16string_view text) {
  const std::string bytes = Utf16FileBytes(text);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// The whole file, or nullopt when it cannot be opened.
std::optional<std::string> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

RegistryError WineError(const fs::path& prefix) {
  return RegistryError("Cannot run Wine for the registry of the Wine prefix '" + prefix.string() +
                       "'");
}

// One `reg import` of the sections; false when Wine refused them.
bool ImportSections(const fs::path& prefix, std::u16string_view sections) {
  ExchangeFile file(prefix);
  std::u16string text(kWineImportHeader);
  text += sections;
  if (!file.WindowsPath() || !WriteUtf16File(file.Path(), text)) return false;
  const int status = RunWine(prefix, {"reg", "import", *file.WindowsPath(), "/reg:32"});
  if (status < 0) throw WineError(prefix);
  return status == 0;
}

class WineBatch final : public RegistryBatchSink {
 public:
  explicit WineBatch(fs::path prefix) : prefix_(std::move(prefix)) {}
  ~WineBatch() override = default;

  const fs::path& Prefix() const { return prefix_; }
  void Add(std::u16string_view section, std::string_view name) {
    if (sections_.empty()) firstName_ = name;
    sections_ += section;
  }
  void Commit() override {
    if (sections_.empty()) return;
    const std::u16string sections = std::move(sections_);
    sections_.clear();
    if (!ImportSections(prefix_, sections)) throw SetDataFailedError(firstName_);
  }

 private:
  fs::path prefix_;
  std::u16string sections_;
  std::string firstName_;
};

class WineRegistry final : public RegistryBackend {
 public:
  WineRegistry(fs::path prefix, RegistryRoot root)
      : prefix_(std::move(prefix)), hive_(RegistryRootName(root)) {}

  bool KeyExists(std::string_view path) override {
    std::optional<std::string> key = FullKey(path);
    if (!key) return false;
    if (path.empty()) return true;  // a hive is always there, and exporting one is slow
    std::optional<Values> values = Export(*key);
    if (!values) return false;
    // Start-up tests the settings key and opens it at once: one start of Wine serves both.
    tested_ = {std::move(*key), std::move(*values)};
    return true;
  }

  bool OpenKey(std::string_view path, bool canCreate) override {
    CloseKey();
    std::optional<std::string> key = FullKey(path);
    if (!key) return false;
    if (canCreate) {
      // Made together with the first value stored in it, or when it is closed without one:
      // one start of Wine per "[reg]" line instead of two. Wine's registry has no rights that
      // could refuse the key, so saying yes now promises nothing that can fail later.
      createPending_ = true;
    } else if (!path.empty()) {
      // The key's values as they are now, kept until something is written.
      if (tested_ && tested_->first == *key) {
        snapshot_ = std::move(tested_->second);
      } else {
        snapshot_ = Export(*key);
      }
      tested_.reset();
      if (!snapshot_) return false;
    }
    currentKey_ = std::move(key);
    return true;
  }

  void CloseKey() override {
    if (currentKey_ && createPending_) {
      try {
        Import(WineImportSection(*currentKey_, std::nullopt, nullptr));
      } catch (const RegistryError&) {
        // Closing reports nothing; a key that could not be made is simply not there.
      }
    }
    createPending_ = false;
    currentKey_.reset();
    snapshot_.reset();
  }

  bool HasCurrentKey() const override { return currentKey_.has_value(); }

  std::optional<RegistryValue> QueryValue(std::string_view name) override {
    if (!currentKey_) return std::nullopt;
    if (!snapshot_ && createPending_) {
      if (!Import(WineImportSection(*currentKey_, std::nullopt, nullptr))) return std::nullopt;
      createPending_ = false;
    }
    if (!snapshot_) snapshot_ = Export(*currentKey_);
    if (!snapshot_) return std::nullopt;  // the key went away
    std::optional<RegistryValue> found;
    for (const auto& [valueName, value] : *snapshot_) {
      if (SameNameIgnoringCase(valueName, name)) found = value;
    }
    return found;
  }

  bool SetValue(std::string_view name, std::uint32_t type,
                std::span<const std::uint8_t> data) override {
    if (!currentKey_ || !RegeditDocument::IsValidValueName(name)) return false;
    const RegistryValue value{type, std::vector<std::uint8_t>(data.begin(), data.end())};
    snapshot_.reset();
    if (!Import(WineImportSection(*currentKey_, std::string(name), &value), name)) return false;
    createPending_ = false;
    return true;
  }

 private:
  std::optional<std::string> FullKey(std::string_view path) const {
    return RegeditDocument::KeyPathUnder(hive_, path);
  }

  // Stores one section, or adds it to this thread's batch.
  bool Import(const std::u16string& section, std::string_view name = {}) {
    if (RegistryWriteBatch* batch = CurrentRegistryBatch()) {
      auto* gathered = dynamic_cast<WineBatch*>(batch->Sink());
      if (gathered == nullptr || gathered->Prefix() != prefix_) {
        if (batch->Sink() != nullptr) batch->Sink()->Commit();
        batch->SetSink(std::make_unique<WineBatch>(prefix_));
        gathered = static_cast<WineBatch*>(batch->Sink());
      }
      gathered->Add(section, name);
      return true;
    }
    return ImportSections(prefix_, section);
  }

  // The key's values, or nullopt when the key does not exist.
  std::optional<Values> Export(const std::string& key) {
    // What this thread gathered is stored first, so it reads what it wrote.
    if (RegistryWriteBatch* batch = CurrentRegistryBatch(); batch && batch->Sink()) {
      batch->Sink()->Commit();
    }
    // The settings, read at every start, need no Wine when none is running. The game's
    // values under HKEY_LOCAL_MACHINE are only ever written, so they always go through Wine,
    // which knows where the 32-bit view keeps them.
    if (hive_ == RegistryRootName(RegistryRoot::CurrentUser) && !WineServerRunning(prefix_)) {
      const std::string_view relative =
          std::string_view(key).substr(std::min(key.size(), hive_.size() + 1));
      const fs::path file = prefix_ / "user.reg";
      const std::optional<std::string> text = ReadFileBytes(file);
      if (!text) return std::nullopt;
      return ParseWineRegistryFile(*text, relative, file.string());
    }
    ExchangeFile file(prefix_);
    if (!file.WindowsPath()) throw WineError(prefix_);
    const int status = RunWine(
        prefix_, {"reg", "export", CodePageToUtf8(key), *file.WindowsPath(), "/y", "/reg:32"});
    if (status < 0) throw WineError(prefix_);
    if (status != 0) return std::nullopt;
    return ParseWineExport(Utf16FileText(ReadFileBytes(file.Path()).value_or(std::string())),
                           file.Path().string());
  }

  fs::path prefix_;
  std::string hive_;
  std::optional<std::string> currentKey_;
  std::optional<Values> snapshot_;
  bool createPending_ = false;
  std::optional<std::pair<std::string, Values>> tested_;  // the key KeyExists just read
};

}  // namespace

std::unique_ptr<RegistryBackend> MakeWineRegistry(const fs::path& prefix, RegistryRoot root) {
  return std::make_unique<WineRegistry>(prefix, root);
}

}  // namespace platform
