// The text forms of a Wine prefix's registry (wine_registry_text.h). Wine's tools keep every
// value byte for byte except text values that are not quite text (no final NUL, a NUL inside,
// an odd size) and DWORDs that are not four bytes long, which they reshape; the launcher never
// writes such values.
#include "platform/wine/wine_registry_text.h"

#include <algorithm>
#include <cstdio>

#include "platform/text/code_page.h"

namespace platform {
namespace {

using Values = WineRegistryValues;

// Converts registry values between memory and three text forms: a section for `reg import`, the
// file `reg export` writes, and the file Wine's server saves. Writing goes through
// WineImportSection, whose UTF-16 text Utf16FileBytes turns into file bytes. Reading an export
// starts with Utf16FileText and goes on to ParseWineExport, while ParseWineRegistryFile takes the
// saved file's bytes as they are. In all three, text types cross between the code page in memory
// and UTF-16 in hex lists, and other types keep their bytes. The functions share no state, and
// both parsers throw a RegistryError at a value line they cannot read.
bool IsTextType(std::uint32_t type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// Text values travel as UTF-16 in the prefix; the launcher holds them in the code page.
std::vector<std::uint8_t> ToWideData(const std::vector<std::uint8_t>& bytes) {
  // The view carries its length, so NULs inside the data, such as those between the strings of a
  // multi-string, do not cut it short.
  std::u16string wide =
      CodePageToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::vector<std::uint8_t> data;
  for (char16_t unit : wide) {
    // Low byte first, as registry data is laid out: 'A' (0x0041) becomes 41 00, and the final NUL
    // becomes 00 00.
    data.push_back(static_cast<std::uint8_t>(unit));
    data.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return data;
}

// The reverse of ToWideData, for text that a file lists as hex bytes. NULs in the data are carried
// along, so nothing has to be added at the end.
std::vector<std::uint8_t> FromWideData(const std::vector<std::uint8_t>& data) {
  std::u16string wide;
  // Testing i + 1 leaves out a last odd byte and also holds for empty data, where size() - 1 would
  // wrap round.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    wide += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  }
  std::string bytes = Utf16ToCodePage(wide);
  return {bytes.begin(), bytes.end()};
}

// --- Writing: a "Windows Registry Editor Version 5.00" file, every value in its hex form, so
// nothing is left to `reg`'s reading of quoted text. ---

void AppendText(std::u16string& file, std::string_view codePageText) {
  file += CodePageToUtf16(codePageText);
}

// Widens char by char without a code page, which is right for ASCII alone; names and keys go
// through AppendText.
void AppendAscii(std::u16string& file, std::string_view ascii) {
  file.append(ascii.begin(), ascii.end());
}

}  // namespace

// Builds the section in memory and leaves out the file header, so several sections can follow one
// header. When `value` is given, `name` must hold a string too, because it is dereferenced
// unchecked; an empty one means the default value.
std::u16string WineImportSection(std::string_view key, const std::optional<std::string>& name,
                                 const RegistryValue* value) {
  std::u16string file = u"\r\n[";
  AppendText(file, key);
  file += u"]\r\n";
  // A section without a value line still names its key, which is enough for an import to create
  // it.
  if (value == nullptr) return file;
  if (name->empty()) {
    file += u"@=";
  } else {
    file += u'"';
    for (char c : *name) {
      // Backslash and quote are the two characters that would change how the quoted name is read:
      // a"b is written as "a\"b".
      if (c == '\\' || c == '"') file += u'\\';
      AppendText(file, std::string_view(&c, 1));
    }
    file += u"\"=";
  }
  const std::vector<std::uint8_t> data =
      IsTextType(value->type) ? ToWideData(value->data) : value->data;
  // The longest result, eight hex digits of type, takes 14 characters and the NUL, so 24 is
  // enough.
  char type[24];
  std::snprintf(type, sizeof type, "hex(%x):", static_cast<unsigned>(value->type));
  // Plain binary has the short form "hex:"; the other types put their number in brackets, in hex.
  AppendAscii(file, value->type == kRegBinary ? std::string("hex:") : std::string(type));
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Long lists go on over several lines, as regedit writes them.
    if (i > 0) file += i % 24 == 0 ? std::u16string(u",\\\r\n  ") : std::u16string(u",");
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x", data[i]);
    AppendAscii(file, byte);
  }
  // Empty data leaves nothing after the colon, which ParseWineExport reads back as a value with no
  // bytes.
  file += u"\r\n";
  return file;
}

std::string Utf16FileBytes(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

std::u16string Utf16FileText(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The bytes go through unsigned char because char may be signed: 0xE9 would otherwise widen to
    // 0xFFE9 and spoil the high byte.
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  if (!text.empty() && text.front() == u'\uFEFF') text.erase(0, 1);
  return text;
}

namespace {

// --- Reading: the values of the first key of a file `reg export` wrote. ---

std::vector<std::u16string> Lines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  // The test is <= so that text ending in a line break gives one more, empty line, and empty text
  // gives one empty line. The parser skips empty lines, so this does no harm there.
  while (start <= text.size()) {
    std::size_t end = text.find(u'\n', start);
    std::u16string line(text.substr(start, end == std::u16string_view::npos ? end : end - start));
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// Reads `reg export`'s quoted text from line[pos] == '"'; leaves pos after the closing quote.
std::optional<std::u16string> ReadQuoted(const std::u16string& line, std::size_t& pos) {
  std::u16string text;
  // The first ++pos steps over the opening quote. Running off the end of the line means the quote
  // was not closed, and gives nullopt.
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

// Reads bare hex digits in either case, with no sign or prefix: "1f" gives 31. Eight digits at
// most keep the number within 32 bits, so the multiplication cannot overflow; empty input is
// refused.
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

}  // namespace

std::optional<WineRegistryValues> ParseWineExport(std::u16string_view text,
                                                  const std::string& origin) {
  const std::vector<std::u16string> lines = Lines(text);
  // Takes an index from 0 and reports it from 1. The index moves on over continuation lines, so an
  // error in a long hex list names the last line joined so far.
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
    // Stays empty for "@", which is how the default value is marked in the result.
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
    // Both branches above leave pos just after the name, so the equals sign must stand right
    // there.
    if (pos >= line.size() || line[pos] != u'=') throw malformed(i);
    std::u16string data = line.substr(pos + 1);
    RegistryValue value;
    if (!data.empty() && data.front() == u'"') {
      std::size_t end = 0;
      std::optional<std::u16string> quoted = ReadQuoted(data, end);
      if (!quoted) throw malformed(i);
      std::string bytes = Utf16ToCodePage(*quoted);
      value = {kRegSz, {bytes.begin(), bytes.end()}};
      // The quoted form leaves out the final NUL. Even empty text thus becomes one zero byte
      // rather than empty data.
      value.data.push_back(0);
    } else if (data.starts_with(u"dword:")) {
      std::optional<std::uint32_t> number = ReadHex(std::u16string_view(data).substr(6));
      if (!number) throw malformed(i);
      value.type = kRegDword;
      // Stored lowest byte first: dword:0000000a becomes 0a 00 00 00.
      for (int shift = 0; shift < 32; shift += 8) {
        value.data.push_back(static_cast<std::uint8_t>(*number >> shift));
      }
    } else if (data.starts_with(u"hex")) {
      const std::size_t colon = data.find(u':');
      if (colon == std::u16string::npos) throw malformed(i);
      // data[3] exists, since a colon was found and the first three characters are "hex".
      if (data[3] == u'(') {
        // In "hex(2):" the colon is at 6, so one digit is read from position 4. "hex():" has it at
        // 5 and is refused for want of a type.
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
      // The comma before the backslash stays in the list and separates the bytes of the two lines;
      // the next line's indent goes when its first token is trimmed.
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
        // An empty token is passed over, so an empty list, or a comma at the end of one, is no
        // error.
        if (!token.empty()) {
          std::optional<std::uint32_t> byte = ReadHex(token);
          // ReadHex takes up to eight digits, so the length is checked here to keep a longer
          // number from being cut down to its low byte.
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
  // A key that is there but has no values gives an empty list instead, so callers can tell the two
  // apart.
  if (!inKey) return std::nullopt;
  return values;
}

namespace {

// --- Reading the files Wine's server saves: user.reg holds HKEY_CURRENT_USER in Wine's own
// text form: keys relative to the hive, "\\" doubled, text with C escapes and \x escapes for
// everything beyond ASCII. ---

// Reads escaped text from line[pos] up to the unescaped `end`; leaves pos after it.
std::optional<std::u16string> ReadWineText(std::string_view line, std::size_t& pos, char end) {
  // Unlike ReadQuoted, this starts at the first character after the opening mark. One routine
  // serves key names, which end at ']', and quoted text, which ends at '"'.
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
      // The lead byte tells the length: C3 A9 has a two-byte lead, and (0x03 << 6) | 0x29 gives
      // 0xE9.
      std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 1;
      char32_t unit = length == 1 ? lead : length == 2 ? (lead & 0x1F) : (lead & 0x0F);
      for (std::size_t k = 1; k < length && pos + k < line.size(); ++k) {
        unit = (unit << 6) | (static_cast<unsigned char>(line[pos + k]) & 0x3F);
      }
      text += static_cast<char16_t>(unit);
      // A sequence cut off by the end of the line moves pos past it, which ends the loop and
      // counts as unclosed text.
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
        // Takes at most four digits, one UTF-16 unit, and stops early at a character that is no
        // hex digit: \xe9 and \x00e9 give the same unit.
        for (int digits = 0; digits < 4 && pos < line.size() && hexDigit(line[pos]) >= 0;
             ++digits) {
          value = value * 16 + static_cast<unsigned>(hexDigit(line[pos++]));
        }
        text += static_cast<char16_t>(value);
        break;
      }
      default:
        // Octal, up to three digits with the first already taken: \101 gives 65, 'A'. A lone \0
        // gives the NUL that separates strings in a multi-string.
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

// Widens the digits so that ReadHex serves both parsers. A byte beyond ASCII widens to no hex
// digit and is refused.
std::optional<std::uint32_t> ReadHexAscii(std::string_view digits) {
  return ReadHex(std::u16string(digits.begin(), digits.end()));
}

// Lines as std::getline gives them from a file of the text: without their "\n", and no empty
// line after a last "\n".
class TextLines {
 public:
  explicit TextLines(std::string_view text) : rest_(text) {}
  bool Next(std::string& line) {
    if (rest_.empty()) return false;
    const std::size_t end = rest_.find('\n');
    line.assign(rest_.substr(0, end));
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return true;
  }

 private:
  // What is still to be read, as a view into the caller's text, which must outlive this object.
  std::string_view rest_;
};

}  // namespace

// Goes through the whole file, since a sub-key may stand apart from its key. Value lines under
// other keys are skipped unread, so a malformed one there raises no error; key lines are all read.
std::optional<WineRegistryValues> ParseWineRegistryFile(std::string_view text, std::string_view key,
                                                        const std::string& origin) {
  auto malformed = [&](std::size_t line) {
    return RegistryError("Cannot read Wine's registry file '" + origin + "' at line " +
                         std::to_string(line));
  };
  TextLines lines(text);
  std::optional<Values> found;
  bool inKey = false;
  std::size_t number = 0;
  for (std::string line; lines.Next(line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      std::size_t pos = 1;
      // Whatever follows the closing bracket is ignored.
      std::optional<std::u16string> name = ReadWineText(line, pos, ']');
      if (!name) throw malformed(number);
      const std::string path = Utf16ToCodePage(*name);
      inKey = SameNameIgnoringCase(path, key);
      // The backslash must come right after the key's length: for Software\A, Software\A\B is a
      // sub-key and Software\AB is not.
      const bool subKey = path.size() > key.size() && path[key.size()] == '\\' &&
                          SameNameIgnoringCase(std::string_view(path).substr(0, key.size()), key);
      // A sub-key alone yields an empty list, because its parent exists even if the file has no
      // section for it. Values found earlier are kept.
      if ((inKey || subKey) && !found) found = Values();
      continue;
    }
    if (!inKey) continue;
    // A long hex list goes on over several lines, each but the last ending with a backslash.
    while (!line.empty() && line.back() == '\\') {
      std::string next;
      if (!lines.Next(next)) break;
      ++number;
      if (!next.empty() && next.back() == '\r') next.pop_back();
      line.pop_back();
      // Drops the indent, as the byte loop below does not trim spaces. The min turns npos, from a
      // line with nothing but spaces, into an empty substring instead of an exception.
      line += next.substr(std::min(next.find_first_not_of(' '), next.size()));
    }
    // (A joined line may be empty: a lone backslash before an empty line.)
    std::size_t pos = 0;
    std::u16string name;
    if (line.starts_with('@')) {
      pos = 1;
    } else if (line.starts_with('"')) {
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
    // Text comes in the forms Wine's loader knows, each for one text type; Wine itself calls any
    // other type written as text malformed.
    std::uint32_t stringType = kRegSz;
    if (data.starts_with("str:\"")) {
      // Removes "str:" but keeps the quote, so that the three text forms and bare quoted text all
      // go through the branch below.
      data.remove_prefix(4);
    } else if (data.starts_with("str(2):\"") || data.starts_with("str(7):\"")) {
      stringType = data[4] == '2' ? kRegExpandSz : kRegMultiSz;
      data.remove_prefix(7);
    } else if (data.starts_with("str")) {
      throw malformed(number);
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
        // The bracket is looked at after the type was read, when colon is known to be above 5.
        if (!type || data[colon - 1] != ')') throw malformed(number);
        value.type = *type;
      }
      std::string_view list = data.substr(colon + 1);
      // Stricter than the export reader: an empty entry between two commas is refused, though one
      // comma at the end passes.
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
    // `found` is set here, because inKey turns true just before it is filled.
    found->emplace_back(Utf16ToCodePage(name), std::move(value));
  }
  return found;
}

}  // namespace platform
