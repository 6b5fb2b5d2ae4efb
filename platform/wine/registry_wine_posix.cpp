// The registry of a Linux player's Wine prefix, where the game and its installer keep their
// values. Wine's server holds that registry in memory and writes its files when it likes, so
// the files are never written behind its back: values go in through Wine's own `reg import`,
// and come out through `reg export`, which sees what a running Windows program has just
// written (while no Wine runs in the prefix, the settings come straight from its user.reg).
// Both speak UTF-16 files, converted here from and to the players' code page as the ANSI
// registry functions convert, so the game reads back exactly the bytes the launcher wrote.
// Every key is taken in the 32-bit view, where the 32-bit game and its installer look.
// Wine's tools keep every value byte for byte except text values that are not quite text (no
// final NUL, a NUL inside, an odd size) and DWORDs that are not four bytes long, which they
// reshape; the launcher never writes such values.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "platform/registry/regedit_document.h"
#include "platform/registry/registry_backend.h"
#include "platform/text/code_page.h"
#include "platform/wine/wine_prefix.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

using Values = std::vector<std::pair<std::string, RegistryValue>>;

bool IsTextType(std::uint32_t type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// Text values travel as UTF-16 in the prefix; the launcher holds them in the code page.
std::vector<std::uint8_t> ToWideData(const std::vector<std::uint8_t>& bytes) {
  std::u16string wide =
      CodePageToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::vector<std::uint8_t> data;
  for (char16_t unit : wide) {
    data.push_back(static_cast<std::uint8_t>(unit));
    data.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return data;
}

std::vector<std::uint8_t> FromWideData(const std::vector<std::uint8_t>& data) {
  std::u16string wide;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    wide += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  }
  std::string bytes = Utf16ToCodePage(wide);
  return {bytes.begin(), bytes.end()};
}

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

// --- Writing: a "Windows Registry Editor Version 5.00" file, every value in its hex form, so
// nothing is left to `reg`'s reading of quoted text. ---

void AppendText(std::u16string& file, std::string_view codePageText) {
  file += CodePageToUtf16(codePageText);
}

void AppendAscii(std::u16string& file, std::string_view ascii) {
  file.append(ascii.begin(), ascii.end());
}

constexpr std::u16string_view kImportHeader = u"\uFEFFWindows Registry Editor Version 5.00\r\n";

// One key, and the value to store in it when there is one.
std::u16string ImportSection(std::string_view key, const std::optional<std::string>& name,
                             const RegistryValue* value) {
  std::u16string file = u"\r\n[";
  AppendText(file, key);
  file += u"]\r\n";
  if (value == nullptr) return file;
  if (name->empty()) {
    file += u"@=";
  } else {
    file += u'"';
    for (char c : *name) {
      if (c == '\\' || c == '"') file += u'\\';
      AppendText(file, std::string_view(&c, 1));
    }
    file += u"\"=";
  }
  const std::vector<std::uint8_t> data =
      IsTextType(value->type) ? ToWideData(value->data) : value->data;
  char type[24];
  std::snprintf(type, sizeof type, "hex(%x):", static_cast<unsigned>(value->type));
  AppendAscii(file, value->type == kRegBinary ? std::string("hex:") : std::string(type));
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Long lists go on over several lines, as regedit writes them.
    if (i > 0) file += i % 24 == 0 ? std::u16string(u",\\\r\n  ") : std::u16string(u",");
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x", data[i]);
    AppendAscii(file, byte);
  }
  file += u"\r\n";
  return file;
}

bool WriteUtf16File(const fs::path& path, const std::u16string& text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// --- Reading: the values of the first key of a file `reg export` wrote. ---

std::u16string ReadUtf16File(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  if (!text.empty() && text.front() == u'\uFEFF') text.erase(0, 1);
  return text;
}

std::vector<std::u16string> Lines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(u'\n', start);
    std::u16string line = text.substr(start, end == std::u16string::npos ? end : end - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Reads `reg export`'s quoted text from line[pos] == '"'; leaves pos after the closing quote.
std::optional<std::u16string> ReadQuoted(const std::u16string& line, std::size_t& pos) {
  std::u16string text;
  for (++pos; pos < line.size(); ++pos) {
    char16_t c = line[pos];
    if (c == u'"') {
      ++pos;
      return text;
    }
    if (c == u'\\' && pos + 1 < line.size()) {
      c = line[++pos];
      if (c == u'n') c = u'\n';
      if (c == u'r') c = u'\r';
      if (c == u'0') c = u'\0';
    }
    text += c;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> ReadHex(std::u16string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t number = 0;
  for (char16_t c : digits) {
    int digit = (c >= u'0' && c <= u'9')   ? c - u'0'
                : (c >= u'a' && c <= u'f') ? c - u'a' + 10
                : (c >= u'A' && c <= u'F') ? c - u'A' + 10
                                           : -1;
    if (digit < 0) return std::nullopt;
    number = number * 16 + static_cast<std::uint32_t>(digit);
  }
  return number;
}

std::optional<Values> ParseExport(const std::u16string& text, const std::string& origin) {
  const std::vector<std::u16string> lines = Lines(text);
  auto malformed = [&](std::size_t line) {
    return RegistryError("Cannot read the registry exported by Wine ('" + origin + "', line " +
                         std::to_string(line + 1) + ")");
  };
  Values values;
  bool inKey = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::u16string& line = lines[i];
    if (line.empty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      if (inKey) break;  // a sub-key: the key's own values are all read
      inKey = true;
      continue;
    }
    if (!inKey) continue;  // the header
    std::size_t pos = 0;
    std::u16string name;
    if (line.front() == u'@') {
      pos = 1;
    } else if (line.front() == u'"') {
      std::optional<std::u16string> quoted = ReadQuoted(line, pos);
      if (!quoted) throw malformed(i);
      name = std::move(*quoted);
    } else {
      throw malformed(i);
    }
    if (pos >= line.size() || line[pos] != u'=') throw malformed(i);
    std::u16string data = line.substr(pos + 1);
    RegistryValue value;
    if (!data.empty() && data.front() == u'"') {
      std::size_t end = 0;
      std::optional<std::u16string> quoted = ReadQuoted(data, end);
      if (!quoted) throw malformed(i);
      std::string bytes = Utf16ToCodePage(*quoted);
      value = {kRegSz, {bytes.begin(), bytes.end()}};
      value.data.push_back(0);
    } else if (data.starts_with(u"dword:")) {
      std::optional<std::uint32_t> number = ReadHex(std::u16string_view(data).substr(6));
      if (!number) throw malformed(i);
      value.type = kRegDword;
      for (int shift = 0; shift < 32; shift += 8) {
        value.data.push_back(static_cast<std::uint8_t>(*number >> shift));
      }
    } else if (data.starts_with(u"hex")) {
      const std::size_t colon = data.find(u':');
      if (colon == std::u16string::npos) throw malformed(i);
      if (data[3] == u'(') {
        std::optional<std::uint32_t> type =
            colon > 5 && data[colon - 1] == u')'
                ? ReadHex(std::u16string_view(data).substr(4, colon - 5))
                : std::nullopt;
        if (!type) throw malformed(i);
        value.type = *type;
      } else {
        value.type = kRegBinary;
      }
      std::u16string list = data.substr(colon + 1);
      while (!list.empty() && list.back() == u'\\' && i + 1 < lines.size()) {
        list.pop_back();
        list += lines[++i];
      }
      std::size_t start = 0;
      while (start < list.size()) {
        std::size_t comma = list.find(u',', start);
        std::u16string_view token = std::u16string_view(list).substr(
            start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
        while (!token.empty() && token.front() == u' ') token.remove_prefix(1);
        while (!token.empty() && token.back() == u' ') token.remove_suffix(1);
        if (!token.empty()) {
          std::optional<std::uint32_t> byte = ReadHex(token);
          if (!byte || token.size() > 2) throw malformed(i);
          value.data.push_back(static_cast<std::uint8_t>(*byte));
        }
        if (comma == std::u16string::npos) break;
        start = comma + 1;
      }
      if (IsTextType(value.type)) value.data = FromWideData(value.data);
    } else {
      throw malformed(i);
    }
    values.emplace_back(Utf16ToCodePage(name), std::move(value));
  }
  if (!inKey) return std::nullopt;
  return values;
}

// --- Reading without Wine: when no Wine server runs in the prefix, its registry files are what
// it saved when it last ended, and reading them costs nothing, where starting Wine costs
// seconds. user.reg holds HKEY_CURRENT_USER in Wine's own text form: keys relative to the
// hive, "\\" doubled, text with C escapes and \x escapes for everything beyond ASCII. ---

// Reads escaped text from line[pos] up to the unescaped `end`; leaves pos after it.
std::optional<std::u16string> ReadWineText(std::string_view line, std::size_t& pos, char end) {
  std::u16string text;
  auto hexDigit = [](char c) {
    return (c >= '0' && c <= '9')   ? c - '0'
           : (c >= 'a' && c <= 'f') ? c - 'a' + 10
           : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                    : -1;
  };
  while (pos < line.size()) {
    const char c = line[pos];
    if (c == end) {
      ++pos;
      return text;
    }
    if (c != '\\') {
      // Older Wines wrote UTF-8; today's escape everything beyond ASCII.
      const auto lead = static_cast<unsigned char>(c);
      std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 1;
      char32_t unit = length == 1 ? lead : length == 2 ? (lead & 0x1F) : (lead & 0x0F);
      for (std::size_t k = 1; k < length && pos + k < line.size(); ++k) {
        unit = (unit << 6) | (static_cast<unsigned char>(line[pos + k]) & 0x3F);
      }
      text += static_cast<char16_t>(unit);
      pos += length;
      continue;
    }
    if (++pos >= line.size()) return std::nullopt;
    const char escaped = line[pos++];
    switch (escaped) {
      case 'a':
        text += u'\a';
        break;
      case 'b':
        text += u'\b';
        break;
      case 'e':
        text += u'\x1b';
        break;
      case 'f':
        text += u'\f';
        break;
      case 'n':
        text += u'\n';
        break;
      case 'r':
        text += u'\r';
        break;
      case 't':
        text += u'\t';
        break;
      case 'v':
        text += u'\v';
        break;
      case 'x': {
        unsigned value = 0;
        for (int digits = 0; digits < 4 && pos < line.size() && hexDigit(line[pos]) >= 0;
             ++digits) {
          value = value * 16 + static_cast<unsigned>(hexDigit(line[pos++]));
        }
        text += static_cast<char16_t>(value);
        break;
      }
      default:
        if (escaped >= '0' && escaped <= '7') {
          unsigned value = static_cast<unsigned>(escaped - '0');
          for (int digits = 1;
               digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7'; ++digits) {
            value = value * 8 + static_cast<unsigned>(line[pos++] - '0');
          }
          text += static_cast<char16_t>(value);
        } else {
          text += static_cast<char16_t>(static_cast<unsigned char>(escaped));
        }
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> ReadHexAscii(std::string_view digits) {
  return ReadHex(std::u16string(digits.begin(), digits.end()));
}

// The values of `key` (relative to the hive) in a Wine registry file; nullopt when neither the
// key nor a sub-key of it is there.
std::optional<Values> ReadWineRegistryFile(const fs::path& file, std::string_view key) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  auto malformed = [&](std::size_t line) {
    return RegistryError("Cannot read Wine's registry file '" + file.string() + "' at line " +
                         std::to_string(line));
  };
  std::optional<Values> found;
  bool inKey = false;
  std::size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      std::size_t pos = 1;
      std::optional<std::u16string> name = ReadWineText(line, pos, ']');
      if (!name) throw malformed(number);
      const std::string path = Utf16ToCodePage(*name);
      inKey = SameNameIgnoringCase(path, key);
      const bool subKey = path.size() > key.size() && path[key.size()] == '\\' &&
                          SameNameIgnoringCase(std::string_view(path).substr(0, key.size()), key);
      if ((inKey || subKey) && !found) found = Values();
      continue;
    }
    if (!inKey) continue;
    // A long hex list goes on over several lines, each but the last ending with a backslash.
    while (!line.empty() && line.back() == '\\') {
      std::string next;
      if (!std::getline(in, next)) break;
      ++number;
      if (!next.empty() && next.back() == '\r') next.pop_back();
      line.pop_back();
      line += next.substr(std::min(next.find_first_not_of(' '), next.size()));
    }
    std::size_t pos = 0;
    std::u16string name;
    if (line.front() == '@') {
      pos = 1;
    } else if (line.front() == '"') {
      ++pos;
      std::optional<std::u16string> quoted = ReadWineText(line, pos, '"');
      if (!quoted) throw malformed(number);
      name = std::move(*quoted);
    } else {
      throw malformed(number);
    }
    if (pos >= line.size() || line[pos] != '=') throw malformed(number);
    std::string_view data = std::string_view(line).substr(pos + 1);
    RegistryValue value;
    std::uint32_t stringType = kRegSz;
    if (data.starts_with("str(")) {
      const std::size_t close = data.find("):");
      std::optional<std::uint32_t> type =
          close == std::string_view::npos ? std::nullopt : ReadHexAscii(data.substr(4, close - 4));
      if (!type) throw malformed(number);
      stringType = *type;
      data.remove_prefix(close + 2);
    }
    if (!data.empty() && data.front() == '"') {
      // Text is saved without its final NUL, which is part of the value.
      std::size_t textPos = 1;
      std::optional<std::u16string> text = ReadWineText(data, textPos, '"');
      if (!text) throw malformed(number);
      std::string bytes = Utf16ToCodePage(*text);
      value = {stringType, {bytes.begin(), bytes.end()}};
      value.data.push_back(0);
    } else if (data.starts_with("dword:")) {
      std::optional<std::uint32_t> dword = ReadHexAscii(data.substr(6));
      if (!dword) throw malformed(number);
      value.type = kRegDword;
      for (int shift = 0; shift < 32; shift += 8) {
        value.data.push_back(static_cast<std::uint8_t>(*dword >> shift));
      }
    } else if (data.starts_with("hex")) {
      const std::size_t colon = data.find(':');
      if (colon == std::string_view::npos) throw malformed(number);
      value.type = kRegBinary;
      if (data[3] == '(') {
        std::optional<std::uint32_t> type =
            colon > 5 ? ReadHexAscii(data.substr(4, colon - 5)) : std::nullopt;
        if (!type || data[colon - 1] != ')') throw malformed(number);
        value.type = *type;
      }
      std::string_view list = data.substr(colon + 1);
      while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::optional<std::uint32_t> byte = ReadHexAscii(list.substr(0, comma));
        if (!byte || *byte > 0xFF) throw malformed(number);
        value.data.push_back(static_cast<std::uint8_t>(*byte));
        list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
      }
      if (IsTextType(value.type)) value.data = FromWideData(value.data);
    } else {
      throw malformed(number);
    }
    found->emplace_back(Utf16ToCodePage(name), std::move(value));
  }
  return found;
}

RegistryError WineError(const fs::path& prefix) {
  return RegistryError("Cannot run Wine for the registry of the Wine prefix '" + prefix.string() +
                       "'");
}

// One `reg import` of the sections; false when Wine refused them.
bool ImportSections(const fs::path& prefix, std::u16string_view sections) {
  ExchangeFile file(prefix);
  std::u16string text(kImportHeader);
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
        Import(ImportSection(*currentKey_, std::nullopt, nullptr));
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
      if (!Import(ImportSection(*currentKey_, std::nullopt, nullptr))) return std::nullopt;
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
    if (!Import(ImportSection(*currentKey_, std::string(name), &value), name)) return false;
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
      return ReadWineRegistryFile(prefix_ / "user.reg", relative);
    }
    ExchangeFile file(prefix_);
    if (!file.WindowsPath()) throw WineError(prefix_);
    const int status = RunWine(
        prefix_, {"reg", "export", CodePageToUtf8(key), *file.WindowsPath(), "/y", "/reg:32"});
    if (status < 0) throw WineError(prefix_);
    if (status != 0) return std::nullopt;
    return ParseExport(ReadUtf16File(file.Path()), file.Path().string());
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
