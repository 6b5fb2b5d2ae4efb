// The registry of a player's Wine prefix reaches the launcher as text any program in the prefix
// may have shaped: the prefix's user.reg, read while no Wine runs, and the files `reg export`
// writes. Whatever either reader gives must survive the way back: stored through the launcher's
// own `reg import` file it reads back the same, and written again in Wine's own forms (as
// Wine's server saves a key and as `reg export` writes one) it reads back the same too.
//
// The input is the text up to the first NUL, read both as a Wine registry file and (as UTF-8)
// as an exported one; after the NUL, the fuzzer's choice of a key to look up and of values that
// go through the same round trips.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/registry/regedit_document.h"
#include "platform/text/code_page.h"
#include "platform/wine/wine_registry_text.h"
#include "registry_value_choice.h"

namespace {

using platform::RegistryError;
using platform::RegistryValue;
using platform::WineRegistryValues;

bool IsTextType(std::uint32_t type) {
  return type == platform::kRegSz || type == platform::kRegExpandSz ||
         type == platform::kRegMultiSz;
}

// Text values are UTF-16 in the prefix: what Wine holds for one the launcher holds in the code
// page.
std::u16string WideData(const RegistryValue& value) {
  if (!IsTextType(value.type)) return {};
  return platform::CodePageToUtf16(
      std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size()));
}

std::vector<std::uint8_t> StoredBytes(const RegistryValue& value) {
  if (!IsTextType(value.type)) return value.data;
  std::vector<std::uint8_t> bytes;
  for (char16_t unit : WideData(value)) {
    bytes.push_back(static_cast<std::uint8_t>(unit));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

std::string Hex(unsigned number, int width = 0) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", width, number);
  return text;
}

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

std::optional<WineRegistryValues> ReadWineFile(std::string_view text, std::string_view key,
                                               bool& refused) {
  refused = false;
  try {
    return platform::ParseWineRegistryFile(text, key, "fuzz");
  } catch (const RegistryError&) {
    refused = true;  // malformed: fine, as long as it is said and nothing broke
  }
  return std::nullopt;
}

// --- Wine's server saving a key (its dump_strW and dump_value). ---

std::string WineText(std::u16string_view text, std::string_view escape) {
  static constexpr char kEscapes[] = ".......abtnvfr.............e....";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool more = i + 1 < text.size();
    if (c > 127) {
      out += "\\x" + Hex(c, more && text[i + 1] < 128 && IsHexDigit(text[i + 1]) ? 4 : 0);
    } else if (c < 32) {
      if (kEscapes[c] != '.') {
        out += '\\';
        out += kEscapes[c];
      } else {
        char octal[8];
        std::snprintf(octal, sizeof octal,
                      more && text[i + 1] >= u'0' && text[i + 1] <= u'7' ? "\\%03o" : "\\%o",
                      static_cast<unsigned>(c));
        out += octal;
      }
    } else {
      if (c == u'\\' || escape.find(static_cast<char>(c)) != std::string_view::npos) out += '\\';
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string WineValue(const std::string& name, const RegistryValue& value) {
  std::string line =
      name.empty() ? "@=" : "\"" + WineText(platform::CodePageToUtf16(name), "\"") + "\"=";
  const std::u16string wide = WideData(value);
  if (IsTextType(value.type) && !wide.empty() && wide.back() == 0) {
    if (value.type != platform::kRegSz) line += "str(" + Hex(value.type) + "):";
    return line + "\"" + WineText(std::u16string_view(wide).substr(0, wide.size() - 1), "\"") +
           "\"\n";
  }
  if (value.type == platform::kRegDword && value.data.size() == 4) {
    const std::uint32_t dword = value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                                static_cast<std::uint32_t>(value.data[3]) << 24;
    return line + "dword:" + Hex(dword, 8) + "\n";
  }
  line += value.type == platform::kRegBinary ? "hex:" : "hex(" + Hex(value.type) + "):";
  const std::vector<std::uint8_t> bytes = StoredBytes(value);
  std::size_t count = line.size();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    line += Hex(bytes[i], 2);
    count += 2;
    if (i + 1 < bytes.size()) {
      line += ',';
      if (++count > 76) {
        line += "\\\n  ";
        count = 2;
      }
    }
  }
  return line + "\n";
}

// A user.reg with the values in `key`, between a key before it and a sub-key after it that
// hold other values.
std::string WineFile(const std::string& key, const WineRegistryValues& values) {
  const std::string path = WineText(platform::CodePageToUtf16(key), "[]");
  std::string file =
      "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
      "#arch=win64\n\n[" +
      path + "x] 1797483381\n#time=1dd8de2f5a8c1aa\n\"other\"=\"before\"\n\n[" + path +
      "] 1797483381\n#time=1dd8de2f5a8c1aa\n";
  for (const auto& [name, value] : values) file += WineValue(name, value);
  file += "\n[" + path + "\\\\Sub] 1797483381\n\"other\"=dword:00000001\n";
  return file;
}

// Wine's loader knows text in the forms `"text"`, `str:"text"` (REG_SZ), `str(2):"text"` and
// `str(7):"text"`, stored as the UTF-16 text with its final NUL: the same value as the hex form of
// those bytes, which must read the same. Any other type written as text Wine calls malformed.
void CheckStringFormsReadAsTheirBytes(const std::string& name, const RegistryValue& value) {
  const std::u16string wide = platform::CodePageToUtf16(
      std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size()));
  const std::string prefix = "WINE REGISTRY Version 2\n\n[Software\\\\Fuzz] 1797483381\n";
  const std::string quotedName =
      name.empty() ? "@=" : "\"" + WineText(platform::CodePageToUtf16(name), "\"") + "\"=";
  const std::string tag = value.type == platform::kRegSz ? "str:" : "str(" + Hex(value.type) + "):";
  const std::string stringForm = prefix + quotedName + tag + "\"" + WineText(wide, "\"") + "\"\n";
  std::string hexForm = prefix + quotedName + "hex(" + Hex(value.type) + "):";
  for (char16_t unit : wide + u'\0') {
    hexForm += Hex(unit & 0xFF, 2) + "," + Hex(unit >> 8, 2) + ",";
  }
  hexForm.pop_back();
  hexForm += "\n";
  bool refused = false;
  const std::optional<WineRegistryValues> read =
      ReadWineFile(stringForm, "Software\\Fuzz", refused);
  if (!IsTextType(value.type)) {
    FUZZ_CHECK(refused);
    return;
  }
  FUZZ_CHECK(!refused);
  FUZZ_CHECK(read == ReadWineFile(hexForm, "Software\\Fuzz", refused));
  FUZZ_CHECK(!refused);
}

// --- `reg export` writing a key (its escape_string and export_data), for the values it keeps
// as they are. ---

// A name is written up to its first NUL; every value keeps its bytes in one form or another.
bool Exportable(const std::string& name) { return name.find('\0') == std::string::npos; }

std::u16string ExportText(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) {
    if (c == u'\r') {
      out += u"\\r";
    } else if (c == u'\n') {
      out += u"\\n";
    } else if (c == u'\\' || c == u'"') {
      out += u'\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

std::u16string Ascii(std::string_view text) { return {text.begin(), text.end()}; }

std::u16string ExportValue(const std::string& name, const RegistryValue& value) {
  std::u16string line =
      name.empty() ? u"@=" : u"\"" + ExportText(platform::CodePageToUtf16(name)) + u"\"=";
  const std::u16string wide = WideData(value);
  if (value.type == platform::kRegSz && !wide.empty() && wide.find(u'\0') == wide.size() - 1) {
    return line + u"\"" + ExportText(std::u16string_view(wide).substr(0, wide.size() - 1)) +
           u"\"\r\n";
  }
  if (value.type == platform::kRegDword && value.data.size() == 4) {
    const std::uint32_t dword = value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                                static_cast<std::uint32_t>(value.data[3]) << 24;
    return line + Ascii("dword:" + Hex(dword, 8)) + u"\r\n";
  }
  const std::string type =
      value.type == platform::kRegBinary ? "hex:" : "hex(" + Hex(value.type) + "):";
  line += Ascii(type);
  std::size_t length = line.size();
  const std::vector<std::uint8_t> bytes = StoredBytes(value);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    line += Ascii(Hex(bytes[i], 2));
    if (i + 1 == bytes.size()) break;
    line += u',';
    length += 3;
    if (length >= 77) {
      line += u"\\\r\n  ";
      length = 2;
    }
  }
  return line + u"\r\n";
}

std::u16string ExportFile(const std::string& key, const WineRegistryValues& values) {
  std::u16string file =
      u"Windows Registry Editor Version 5.00\r\n\r\n[" + platform::CodePageToUtf16(key) + u"]\r\n";
  for (const auto& [name, value] : values) file += ExportValue(name, value);
  file += u"\r\n[" + platform::CodePageToUtf16(key) + u"\\Sub]\r\n\"other\"=\"x\"\r\n\r\n";
  return file;
}

// --- The checks. ---

void Report(const char* what, const RegistryError& error) {
  std::fprintf(stderr, "%s does not read back: %s\n", what, error.what());
  std::abort();
}

std::optional<WineRegistryValues> ReadExport(std::u16string_view text) {
  try {
    return platform::ParseWineExport(text, "written");
  } catch (const RegistryError& error) {
    Report("an exported key", error);
  }
  return std::nullopt;
}

void CheckRoundTrips(const std::string& key, const WineRegistryValues& values) {
  const std::string fullKey = "HKEY_CURRENT_USER\\" + key;
  const bool validKey = platform::RegeditDocument::IsValidKeyPath(fullKey);
  // What the launcher stores through `reg import`: one value a section, as it writes them.
  for (const auto& [name, value] : values) {
    if (!validKey || !platform::RegeditDocument::IsValidValueName(name)) continue;
    std::u16string file(platform::kWineImportHeader.substr(1));
    file += platform::WineImportSection(fullKey, name, &value);
    FUZZ_CHECK(ReadExport(file) == WineRegistryValues({{name, value}}));
  }
  if (validKey) {
    std::u16string file(platform::kWineImportHeader.substr(1));
    file += platform::WineImportSection(fullKey, std::nullopt, nullptr);
    FUZZ_CHECK(ReadExport(file) == WineRegistryValues());
  }

  // As Wine's server saves them.
  try {
    FUZZ_CHECK(platform::ParseWineRegistryFile(WineFile(key, values), key, "written") == values);
  } catch (const RegistryError& error) {
    Report("a key Wine saved", error);
  }

  // As `reg export` writes them.
  if (validKey) {
    WineRegistryValues exportable;
    for (const auto& entry : values) {
      if (Exportable(entry.first)) exportable.push_back(entry);
    }
    FUZZ_CHECK(ReadExport(ExportFile(fullKey, exportable)) == exportable);
  }
}

// The UTF-8 text as UTF-16; a byte that is not UTF-8 stands for itself.
std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string wide;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80          ? 1
                               : (lead >> 5) == 0x6 ? 2
                               : (lead >> 4) == 0xE ? 3
                                                    : 0;
    bool valid = length > 0 && i + length <= text.size();
    char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : (lead & 0x0F);
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (!valid) {
      wide += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    wide += static_cast<char16_t>(c);
    i += length;
  }
  return wide;
}

// The keys the text's section lines name, unescaped the simple way: enough to find most of them.
std::vector<std::string> SectionKeys(std::string_view text) {
  std::vector<std::string> keys;
  while (!text.empty() && keys.size() < 8) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (line.size() > 2 && line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close != std::string_view::npos && close > 1) {
        std::string key;
        for (std::size_t i = 1; i < close; ++i) {
          if (line[i] == '\\' && i + 1 < close) ++i;
          key += line[i];
        }
        keys.push_back(std::move(key));
      }
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return keys;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  const std::string_view text = bytes.substr(0, nul);
  FuzzedDataProvider input(data + (nul == std::string_view::npos ? size : nul + 1),
                           nul == std::string_view::npos ? 0 : size - nul - 1);
  const std::string chosenKey = input.ConsumeRandomLengthString(32);

  // The text as a Wine registry file, at the keys it names and the one chosen.
  std::vector<std::string> keys = SectionKeys(text);
  keys.push_back("Software\\Darrowmere\\Veyrmoor");
  if (!chosenKey.empty()) keys.push_back(chosenKey);
  for (const std::string& key : keys) {
    bool refused = false;
    const std::optional<WineRegistryValues> values = ReadWineFile(text, key, refused);
    // Key names ignore letter case.
    bool refusedUpper = false;
    FUZZ_CHECK(ReadWineFile(text, Upper(key), refusedUpper) == values);
    FUZZ_CHECK(refusedUpper == refused);
    if (values) CheckRoundTrips(key, *values);
  }

  // The text as a file `reg export` wrote, through its UTF-16 bytes as the backend reads them.
  const std::u16string wide = Utf8ToUtf16(text);
  std::u16string withMark = u"\uFEFF" + wide;
  FUZZ_CHECK(platform::Utf16FileText(platform::Utf16FileBytes(withMark)) == wide);
  try {
    if (std::optional<WineRegistryValues> values = platform::ParseWineExport(wide, "fuzz")) {
      CheckRoundTrips("Software\\Darrowmere\\Veyrmoor", *values);
    }
  } catch (const RegistryError&) {
  }

  // The fuzzer's own values.
  WineRegistryValues chosen;
  while (chosen.size() < 6 && input.remaining_bytes() > 0) {
    std::string name = input.ConsumeRandomLengthString(16);
    chosen.emplace_back(std::move(name), ChooseRegistryValue(input, 40));
  }
  CheckRoundTrips(chosenKey.empty() ? std::string("Software\\Darrowmere\\Veyrmoor") : chosenKey,
                  chosen);
  for (const auto& [name, value] : chosen) CheckStringFormsReadAsTheirBytes(name, value);
  return 0;
}
