/*
 * Turns REGEDIT4 text into sections and entries that remember their own lines, and lets callers
 * look up and change values in between. Parse splits the text into lines and files each under the
 * preamble or the latest section; Text joins those pieces again in the same order. An entry holds
 * a decoded value, which Find returns, beside its raw lines, which Text writes, so Set replaces
 * both together. New lines follow the line end Parse saw on the first line. Quote and HexBytes
 * must write what ReadQuoted and AppendHexBytes can read back.
 */
#include "platform/registry/regedit_document.h"

#include <algorithm>
#include <cstdio>

namespace platform {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";

// Folds ASCII letters alone, whatever the locale; bytes of other characters pass unchanged and so
// must match exactly.
char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldCase(x) == FoldCase(y);
         });
}

// The backslash right after the prefix is what makes it a parent: "HKEY_CURRENT_USER\SoftwareX" is
// not under "HKEY_CURRENT_USER\Software". The length test comes first so that the index stays
// inside the text.
bool IsSubKeyOf(std::string_view candidate, std::string_view key) {
  return candidate.size() > key.size() && candidate[key.size()] == '\\' &&
         SameName(candidate.substr(0, key.size()), key);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

bool StartsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

bool HasLineBreakOrNul(std::string_view s) {
  // The length 3 is given because the set begins with a NUL; without it the literal would count as
  // empty and nothing would be found.
  return s.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to maxDigits hexadecimal digits and nothing else.
std::optional<std::uint32_t> ReadHexNumber(std::string_view digits, std::size_t maxDigits) {
  // The digit limit also prevents overflow: 8 digits fill exactly 32 bits, and 2 digits fit a
  // byte.
  if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
  std::uint32_t number = 0;
  for (char c : digits) {
    int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    number = number * 16 + static_cast<std::uint32_t>(digit);
  }
  return number;
}

std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Reads a quoted text starting at line[pos] == '"' and leaves pos after the closing quote.
std::optional<std::string> ReadQuoted(std::string_view line, std::size_t& pos) {
  std::string text;
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return text;
    }
    if (c == '\\') {
      // A backslash may stand only before another backslash or a quote, the two characters Quote
      // escapes. Anything else, such as \n or a backslash at the line's end, fails the whole text.
      if (pos + 1 >= line.size() || (line[pos + 1] != '\\' && line[pos + 1] != '"'))
        return std::nullopt;
      c = line[++pos];
    }
    text += c;
  }
  return std::nullopt;
}

std::string HexBytes(const std::vector<std::uint8_t>& data) {
  std::string text;
  // Room for a comma, two digits and the closing NUL.
  char byte[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : ",%02x", data[i]);
    text += byte;
  }
  return text;
}

// A REG_SZ can be written as "text" only when it is text with exactly one NUL, at its end, and
// without line breaks; anything else keeps its exact bytes through the hex(1) form.
bool IsPlainText(const std::vector<std::uint8_t>& data) {
  // This also rules out empty data, so FormatValueLine can take size() - 1 once the test has
  // passed.
  if (data.empty() || data.back() != 0) return false;
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size() - 1);
  return !HasLineBreakOrNul(text);
}

// Tells whether text ends in a complete blank line: "a\n\n" does, "a\n" does not. Spaces and tabs
// on that line still count as blank.
bool LastLineIsBlank(std::string_view text) {
  if (text.empty() || text.back() != '\n') return false;
  text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  std::size_t start = text.rfind('\n');
  std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
  return TrimRight(line).empty();
}

struct Line {
  // A view into the text given to SplitLines, so it must not outlive that text.
  std::string_view content;  // without the line end
  std::string full;          // with the line end; a last line without one gets one
  std::size_t number;
};

std::vector<Line> SplitLines(std::string_view text, std::string_view lineEnd) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    Line line;
    line.number = lines.size() + 1;
    if (end == std::string_view::npos) {
      line.content = text.substr(start);
      // A last line ending in a lone CR is a CR LF cut short: completing it with a whole line
      // end would leave a CR inside the line, which the next read takes as part of the value.
      const bool endsInCr = !line.content.empty() && line.content.back() == '\r';
      line.full = std::string(line.content) + (endsInCr ? std::string("\n") : std::string(lineEnd));
      start = text.size();
    } else {
      line.content = text.substr(start, end - start);
      line.full = std::string(text.substr(start, end + 1 - start));
      start = end + 1;
    }
    // The CR leaves only the content that is parsed; full keeps it, so the line is written back
    // unchanged.
    if (!line.content.empty() && line.content.back() == '\r') line.content.remove_suffix(1);
    lines.push_back(std::move(line));
  }
  return lines;
}

class Malformed {
 public:
  explicit Malformed(const std::string& origin) : origin_(origin) {}
  RegistryError At(std::size_t line, const std::string& what) const {
    return RegistryError("Malformed registry file '" + origin_ + "' at line " +
                         std::to_string(line) + ": " + what);
  }

 private:
  // Held by reference: the origin string must outlive this object, as Parse's own parameter does.
  const std::string& origin_;
};

// Adds the bytes of one line's part of a hex list ("01,02,ff"); false when it is not one.
bool AppendHexBytes(std::string_view piece, std::vector<std::uint8_t>& bytes) {
  piece = TrimRight(TrimLeft(piece));
  if (piece.empty()) return true;
  std::size_t start = 0;
  // The loop runs once more when start equals the size, to see the empty token after a closing
  // comma. "01,02," gives 1 and 2, then an empty last token, which is accepted; "01,,02" fails at
  // its empty middle token.
  while (start <= piece.size()) {
    std::size_t comma = piece.find(',', start);
    bool last = comma == std::string_view::npos;
    std::string_view token =
        TrimRight(TrimLeft(piece.substr(start, last ? piece.npos : comma - start)));
    if (token.empty()) return last;  // only the comma before a line break may stand alone
    std::optional<std::uint32_t> byte = ReadHexNumber(token, 2);
    if (!byte) return false;
    bytes.push_back(static_cast<std::uint8_t>(*byte));
    if (last) break;
    start = comma + 1;
  }
  return true;
}

}  // namespace

RegeditDocument::RegeditDocument() : preamble_(std::string(kHeader) + "\n") {}

std::optional<std::string> RegeditDocument::KeyPathUnder(const std::string& hive,
                                                         std::string_view path) {
  std::string key = hive;
  // Validation runs on the joined path, so a leading or trailing backslash in path shows up as an
  // empty part and gives nullopt.
  if (!path.empty()) key += "\\" + std::string(path);
  if (!IsValidKeyPath(key)) return std::nullopt;
  return key;
}

bool RegeditDocument::IsValidKeyPath(std::string_view key) {
  if (key.empty() || HasLineBreakOrNul(key)) return false;
  // "[-key]" is how the format deletes a key, so a key so named could not be read back.
  if (key.front() == '-') return false;
  std::size_t start = 0;
  while (true) {
    std::size_t separator = key.find('\\', start);
    if (separator == start) return false;  // an empty key name
    // After a trailing backslash start equals the size, so "A\" is refused here for its empty last
    // name.
    if (separator == std::string_view::npos) return start < key.size();
    start = separator + 1;
  }
}

bool RegeditDocument::IsValidValueName(std::string_view name) { return !HasLineBreakOrNul(name); }

RegeditDocument RegeditDocument::Parse(std::string_view text, const std::string& origin) {
  RegeditDocument document;
  if (text.empty()) return document;
  Malformed malformed(origin);

  // The first line alone decides the style for new lines. In a file with mixed line ends, existing
  // lines keep their own.
  std::size_t firstEnd = text.find('\n');
  if (firstEnd != std::string_view::npos && firstEnd > 0 && text[firstEnd - 1] == '\r') {
    document.lineEnd_ = "\r\n";
  }
  std::vector<Line> lines = SplitLines(text, document.lineEnd_);
  // The header is compared untrimmed and with case, so even a trailing space is refused. Text is
  // not empty here, so there is at least one line.
  if (lines.front().content != kHeader) throw malformed.At(1, "the first line must be REGEDIT4");
  document.preamble_ = lines.front().full;

  for (std::size_t i = 1; i < lines.size(); ++i) {
    const Line& line = lines[i];
    std::string_view content = TrimRight(line.content);
    // Fetched anew for each line, because adding a section can move the whole vector and leave an
    // older pointer dangling.
    Section* section = document.sections_.empty() ? nullptr : &document.sections_.back();

    // Comments may be indented, but keys and values may not: only the right side of content is
    // trimmed, so an indented "[" is refused further down.
    if (content.empty() || TrimLeft(content).front() == ';') {
      if (section == nullptr) {
        document.preamble_ += line.full;
      } else {
        section->entries.push_back({false, {}, {}, line.full});
      }
      continue;
    }

    if (content.front() == '[') {
      if (content.size() < 2 || content.back() != ']')
        throw malformed.At(line.number, "a key line must end with ]");
      std::string_view key = content.substr(1, content.size() - 2);
      if (!key.empty() && key.front() == '-') {
        throw malformed.At(line.number, "a registry store cannot hold key deletions");
      }
      if (!IsValidKeyPath(key)) throw malformed.At(line.number, "the key name has an empty part");
      // A key that appears twice gets two sections, kept apart so the text stays as it was;
      // lookups go through both.
      document.sections_.push_back({std::string(key), line.full, {}});
      continue;
    }

    if (content.front() != '"' && content.front() != '@') {
      throw malformed.At(line.number, "expected [key], \"name\"=value or @=value");
    }
    if (section == nullptr) throw malformed.At(line.number, "a value before the first key");

    Entry entry;
    entry.isValue = true;
    std::size_t pos = 0;
    if (content.front() == '@') {
      pos = 1;
    } else {
      // A name written as "" comes out empty and so means the default value, just like @.
      std::optional<std::string> name = ReadQuoted(content, pos);
      if (!name) throw malformed.At(line.number, "the value name is not properly quoted");
      entry.name = std::move(*name);
    }
    if (pos >= content.size() || content[pos] != '=')
      throw malformed.At(line.number, "expected = after the value name");
    std::string_view data = content.substr(pos + 1);
    entry.text = line.full;

    if (!data.empty() && data.front() == '"') {
      std::size_t end = 0;
      std::optional<std::string> textValue = ReadQuoted(data, end);
      // Nothing may follow the closing quote; trailing blanks are already trimmed from content.
      if (!textValue || end != data.size())
        throw malformed.At(line.number, "the text is not properly quoted");
      entry.value = {kRegSz, std::vector<std::uint8_t>(textValue->begin(), textValue->end())};
      // The quoted form leaves out the final NUL that the stored bytes have: "abc" becomes 4
      // bytes. FormatValueLine drops it again.
      entry.value.data.push_back(0);
    } else if (StartsWithIgnoringCase(data, "dword:")) {
      std::optional<std::uint32_t> number = ReadHexNumber(data.substr(6), 8);
      if (!number) throw malformed.At(line.number, "dword: needs 1 to 8 hexadecimal digits");
      entry.value.type = kRegDword;
      // Lowest byte first: dword:2a is stored as 2a 00 00 00, the order FormatValueLine reverses
      // when it writes.
      for (int shift = 0; shift < 32; shift += 8) {
        entry.value.data.push_back(static_cast<std::uint8_t>(*number >> shift));
      }
    } else if (StartsWithIgnoringCase(data, "hex:") || StartsWithIgnoringCase(data, "hex(")) {
      std::size_t colon = data.find(':');
      if (data[3] == '(') {
        std::optional<std::uint32_t> type;
        // The type stands between position 4 and the ")" before the colon. In "hex(2):" the colon
        // is at 6, so 6 - 5 = 1 digit is read; "hex():" leaves none and is refused.
        if (colon != std::string_view::npos && colon > 4 && data[colon - 1] == ')') {
          type = ReadHexNumber(data.substr(4, colon - 5), 8);
        }
        if (!type) throw malformed.At(line.number, "hex(N): needs a hexadecimal type number");
        entry.value.type = *type;
      } else {
        entry.value.type = kRegBinary;
      }
      std::string_view piece = data.substr(colon + 1);
      const Line* current = &line;
      // A long list goes on over several lines, each but the last ending with a backslash.
      while (!piece.empty() && piece.back() == '\\') {
        if (!AppendHexBytes(piece.substr(0, piece.size() - 1), entry.value.data)) {
          throw malformed.At(current->number, "expected hexadecimal bytes separated by commas");
        }
        // Advances the outer loop's own index, so the continuation lines are not parsed again as
        // lines of their own.
        if (++i >= lines.size())
          throw malformed.At(current->number, "the file ends inside a value");
        current = &lines[i];
        // Gathers the raw lines too, so an untouched long value is written back with its original
        // line breaks.
        entry.text += current->full;
        piece = TrimRight(current->content);
      }
      if (!AppendHexBytes(piece, entry.value.data)) {
        throw malformed.At(current->number, "expected hexadecimal bytes separated by commas");
      }
    } else {
      throw malformed.At(line.number, "expected \"text\", dword:, hex: or hex(N): after =");
    }
    section->entries.push_back(std::move(entry));
  }
  return document;
}

std::string RegeditDocument::Text() const {
  std::string text = preamble_;
  for (const Section& section : sections_) {
    text += section.text;
    for (const Entry& entry : section.entries) text += entry.text;
  }
  return text;
}

// Any name without a backslash counts as a hive, whether or not the text mentions it.
bool RegeditDocument::HasKey(std::string_view key) const {
  if (key.find('\\') == std::string_view::npos) return true;  // a hive is always there
  return std::any_of(sections_.begin(), sections_.end(), [&](const Section& section) {
    return SameName(section.key, key) || IsSubKeyOf(section.key, key);
  });
}

// The pointer holds only until the next AppendSection, which may move the sections.
RegeditDocument::Section* RegeditDocument::LastSectionOf(std::string_view key) {
  for (auto it = sections_.rbegin(); it != sections_.rend(); ++it) {
    if (SameName(it->key, key)) return &*it;
  }
  return nullptr;
}

void RegeditDocument::AppendSection(std::string_view key) {
  std::string_view before = preamble_;
  if (!sections_.empty()) {
    const Section& last = sections_.back();
    // The last piece of text in the document decides whether a blank line is still needed; with no
    // sections yet, that is the preamble.
    before = last.entries.empty() ? std::string_view(last.text)
                                  : std::string_view(last.entries.back().text);
  }
  // Sections stand apart by one blank line, as regedit writes them.
  std::string text = LastLineIsBlank(before) ? "" : lineEnd_;
  text += '[';
  text.append(key);
  text += ']';
  text += lineEnd_;
  sections_.push_back({std::string(key), std::move(text), {}});
}

void RegeditDocument::CreateKey(std::string_view key) {
  std::size_t separator = key.find('\\');
  while (separator != std::string_view::npos) {
    separator = key.find('\\', separator + 1);
    std::string_view path = key.substr(0, separator);
    // Parents may exist merely through their sub-keys, but the full key needs its own section.
    // Creating A\B\C where only A\B\C\D has one adds A\B if HasKey misses it, which it does not
    // here, and then A\B\C. A bare hive skips the loop.
    bool exists = path.size() == key.size() ? LastSectionOf(path) != nullptr : HasKey(path);
    if (!exists) AppendSection(path);
  }
}

std::optional<RegistryValue> RegeditDocument::Find(std::string_view key,
                                                   std::string_view name) const {
  std::optional<RegistryValue> found;
  for (const Section& section : sections_) {
    if (!SameName(section.key, key)) continue;
    for (const Entry& entry : section.entries) {
      // The search goes on after a match, so a later duplicate, even in a later section of the
      // same key, replaces the earlier one.
      if (entry.isValue && SameName(entry.name, name)) found = entry.value;
    }
  }
  return found;
}

bool RegeditDocument::Set(std::string_view key, std::string_view name, const RegistryValue& value) {
  if (!IsValidValueName(name) || !HasKey(key)) return false;

  Entry* existing = nullptr;
  for (Section& section : sections_) {
    if (!SameName(section.key, key)) continue;
    for (Entry& entry : section.entries) {
      // Picks the last duplicate, the one Find returns; changing an earlier one would have no
      // visible effect.
      if (entry.isValue && SameName(entry.name, name)) existing = &entry;
    }
  }
  if (existing != nullptr) {
    existing->value = value;
    // The name keeps its existing case, and a value that spanned several lines becomes a single
    // line.
    existing->text = FormatValueLine(existing->name, value);
    return true;
  }

  // A key known only through its sub-keys, or a hive itself, gets a section of its own.
  CreateKey(key);
  // CreateKey adds nothing for a bare hive, so its section is added here. The section is looked up
  // afterwards because appending may have moved it.
  if (LastSectionOf(key) == nullptr) AppendSection(key);
  Section& section = *LastSectionOf(key);
  auto lastValue = std::find_if(section.entries.rbegin(), section.entries.rend(),
                                [](const Entry& entry) { return entry.isValue; });
  // base() of the reverse iterator points just past the last value, so the new line goes before
  // trailing comments and the blank line that separates the next key. Without values it goes right
  // below the header.
  auto position = lastValue == section.entries.rend() ? section.entries.begin() : lastValue.base();
  section.entries.insert(position, {true, std::string(name), value, FormatValueLine(name, value)});
  return true;
}

std::string RegeditDocument::FormatValueLine(std::string_view name,
                                             const RegistryValue& value) const {
  std::string line = name.empty() ? "@" : Quote(name);
  line += '=';
  const std::vector<std::uint8_t>& data = value.data;
  if (value.type == kRegSz && IsPlainText(data)) {
    line += Quote(std::string_view(reinterpret_cast<const char*>(data.data()), data.size() - 1));
  } else if (value.type == kRegDword && data.size() == 4) {
    char number[16];
    std::snprintf(number, sizeof number, "dword:%02x%02x%02x%02x", data[3], data[2], data[1],
                  data[0]);
    line += number;
  } else if (value.type == kRegBinary) {
    line += "hex:" + HexBytes(data);
  } else {
    char type[24];
    std::snprintf(type, sizeof type, "hex(%x):", static_cast<unsigned>(value.type));
    line += type + HexBytes(data);
  }
  return line + lineEnd_;
}

}  // namespace platform
