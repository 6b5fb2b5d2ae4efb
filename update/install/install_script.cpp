/*
 * Turns the bytes of an install script into classified lines and reads the text of their fields as
 * integers, decimals or booleans. Parsing is one forward pass; the only state it carries from line
 * to line is the current section and whether a header has been met. Parsing rejects no line: one
 * that it cannot use gets a kind that says so, and the number readers report unreadable text as
 * nullopt. Nothing is kept between calls, but ReadDecimal, and ReadBoolean through it, depend on
 * the user's decimal separator as well as on their argument.
 */
#include "update/install/install_script.h"

#include <charconv>

#include "platform/text/locale.h"
#include "platform/text/text_lines.h"

namespace update {

namespace {

// Compares with ASCII directly, so the C locale has no say and a negative char is harmless, unlike
// with std::isdigit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for anything else, which ReadInteger takes as the end of a valid number. 'b' gives 1
// + 10 = 11.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds A to Z only; bytes outside ASCII must match exactly.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

// "name=rest": the text before the first "=" and everything after it.
void SplitAtFirstEquals(std::string_view line, std::string& name, std::string& value) {
  // Only the first "=" cuts: "a=b=c" gives the name "a" and the value "b=c".
  std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    name.clear();
    value.assign(line);
    return;
  }
  name.assign(line.substr(0, equals));
  value.assign(line.substr(equals + 1));
}

// The two directive names are tested before the check for empty parts, so "open=" is still
// UpdateOpen. They match in lower case only: "Open=x" is an UpdateAdd.
void ClassifyUpdateLine(ScriptLine& line) {
  if (line.text.find('=') == std::string::npos) {
    // Without "=" the line names nothing, not even "open" or "close" written alone.
    line.kind = ScriptLine::Kind::UpdateNothing;
    return;
  }
  SplitAtFirstEquals(line.text, line.name, line.value);
  if (line.name == "open") {
    line.kind = ScriptLine::Kind::UpdateOpen;
  } else if (line.name == "close") {
    line.kind = ScriptLine::Kind::UpdateClose;
  } else if (!line.name.empty() && !line.value.empty()) {
    line.kind = ScriptLine::Kind::UpdateAdd;
  } else {
    // Reached by "=x", "x=" and "=". The split parts stay in name and value.
    line.kind = ScriptLine::Kind::UpdateNothing;
  }
}

}  // namespace

std::vector<std::string> InstallScriptLines(std::string_view bytes) {
  return SplitTextLines(bytes);
}

// The whole line must match: "[File]", or "[file]" followed by a space, gives None, and
// ParseInstallScript then skips the lines below it.
ScriptSection SectionOfHeader(std::string_view line) {
  if (line == "[file]") return ScriptSection::File;
  if (line == "[update]") return ScriptSection::Update;
  if (line == "[location]") return ScriptSection::Location;
  if (line == "[reg]") return ScriptSection::Reg;
  return ScriptSection::None;
}

// Gives exactly one entry per input line, in order, so an entry's index equals its number.
std::vector<ScriptLine> ParseInstallScript(const std::vector<std::string>& lines) {
  std::vector<ScriptLine> parsed;
  parsed.reserve(lines.size());
  ScriptSection current = ScriptSection::None;
  bool seenHeader = false;
  for (std::size_t number = 0; number < lines.size(); ++number) {
    ScriptLine line;
    line.number = number;
    line.text = lines[number];
    // Must come before the test for "[", because front() on an empty string is undefined.
    if (line.text.empty()) {
      line.kind = ScriptLine::Kind::Empty;
      line.section = current;
    } else if (line.text.front() == '[') {
      seenHeader = true;
      // An unknown header also replaces the current section, so the lines after it are not taken
      // for more of the section before it.
      current = SectionOfHeader(line.text);
      line.section = current;
      line.kind = current == ScriptSection::None ? ScriptLine::Kind::UnknownHeader
                                                 : ScriptLine::Kind::Header;
    } else {
      line.section = current;
      switch (current) {
        case ScriptSection::None:
          // Recognised headers always set a section, so None after a header means that the latest
          // header was an unknown one.
          line.kind = seenHeader ? ScriptLine::Kind::SkippedAfterUnknownHeader
                                 : ScriptLine::Kind::SkippedBeforeHeader;
          break;
        case ScriptSection::File:
          // Unlike in "[update]", a line with an empty name or value keeps its kind; whoever uses
          // the entry has to look at the parts.
          line.kind = ScriptLine::Kind::File;
          SplitAtFirstEquals(line.text, line.name, line.value);
          break;
        case ScriptSection::Update:
          ClassifyUpdateLine(line);
          break;
        case ScriptSection::Location:
          line.kind = ScriptLine::Kind::Location;
          break;
        case ScriptSection::Reg:
          line.kind = ScriptLine::Kind::Reg;
          // "K=V=1=5" gives "K", "V", "1" and "5". Each field ends at the next "=", so the data
          // cannot contain one.
          line.key = GetField(line.text, 1);
          line.valueName = GetField(line.text, 2);
          line.type = GetField(line.text, 3);
          line.data = GetField(line.text, 4);
          break;
      }
    }
    parsed.push_back(std::move(line));
  }
  return parsed;
}

std::vector<ScriptLine> ParseInstallScript(std::string_view bytes) {
  return ParseInstallScript(InstallScriptLines(bytes));
}

// Counter is the number of the field being passed. For n = 2 in "a=b=c", "a" is skipped, the first
// "=" makes it 2, "b" is kept, and the second "=" makes it 3 and ends the loop. A field that is
// missing gives the same empty text as one that is empty.
std::string GetField(std::string_view line, int n) {
  std::string result;
  int counter = 1;
  for (char c : line) {
    if (c == '=') {
      ++counter;
    } else if (counter == n) {
      result.push_back(c);
    }
    if (counter > n) break;
  }
  return result;
}

std::string SubstituteClient(std::string_view text, std::string_view clientPath) {
  static constexpr std::string_view kClient = "%client%";
  std::string result;
  std::size_t start = 0;
  while (true) {
    std::size_t found = text.find(kClient, start);
    if (found == std::string_view::npos) break;
    result.append(text.substr(start, found - start));
    result.append(clientPath);
    // Counts in the source text, not in the result, so a clientPath that itself contains
    // "%client%" cannot make the loop run forever.
    start = found + kClient.size();
  }
  // The rest after the last match, or the whole text when there was none.
  result.append(text.substr(start));
  return result;
}

std::optional<std::int32_t> ReadInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  // The prefix comes after the sign, as in "-$10". A lone "0" matches neither form and is read as
  // decimal.
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    i += 1;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Catches "", "-", "$" and "0x", which would otherwise read as 0.
  if (i == text.size()) return std::nullopt;  // no digits at all

  if (hex) {
    std::uint32_t value = 0;
    for (; i < text.size(); ++i) {
      int digit = HexDigitValue(text[i]);
      if (digit < 0) return std::nullopt;
      // Leading zeros cost nothing; a ninth significant digit overflows.
      if (value > 0x0FFFFFFFu) return std::nullopt;
      // The top four bits are clear here, so the shift loses nothing: "$1F" goes from 1 to 16 | 15
      // = 31.
      value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    // Eight digits fill all 32 bits: "$FFFFFFFF" is -1, and the sign then applies to that.
    std::uint32_t bits = negative ? 0u - value : value;
    // The cast keeps the bit pattern: "-$1" is 0xFFFFFFFF and reads as -1, while "-$FFFFFFFF"
    // reads as 1.
    return static_cast<std::int32_t>(bits);
  }

  // Checked after each digit, so it is at most 0x80000000 before the next multiplication and
  // cannot overflow 64 bits.
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (magnitude > 0x80000000ULL) return std::nullopt;
  }
  // 2147483648 is accepted only with a minus sign, as the lowest 32-bit value.
  if (!negative && magnitude > 0x7FFFFFFFULL) return std::nullopt;
  std::int64_t value =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return static_cast<std::int32_t>(value);
}

std::optional<double> ReadDecimal(std::string_view text) {
  const std::string separator = platform::UserNumberFormat().decimalSeparator;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;

  // The number is rebuilt in the C form ("-12.5e3") for a locale-independent conversion.
  std::string canonical;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    // A plus sign is dropped because std::from_chars accepts none in front of a number; in the
    // exponent it does, so there it is kept.
    if (text[i] == '-') canonical.push_back('-');
    ++i;
  }
  // Counts digits on both sides of the separator, so with a comma as separator ",5" and "5," both
  // read but "," alone does not.
  std::size_t mantissaDigits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i, ++mantissaDigits) canonical.push_back(text[i]);
  // An empty separator would match at every position, hence the first test. With a comma, "-12,5"
  // becomes "-12.5", while "12.5" stops at the point and is refused below.
  if (!separator.empty() && text.substr(i, separator.size()) == separator) {
    i += separator.size();
    canonical.push_back('.');
    for (; i < text.size() && IsDigit(text[i]); ++i, ++mantissaDigits) {
      canonical.push_back(text[i]);
    }
  }
  if (mantissaDigits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    canonical.push_back('e');
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) canonical.push_back(text[i++]);
    std::size_t exponentDigits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++exponentDigits) {
      canonical.push_back(text[i]);
    }
    if (exponentDigits == 0) return std::nullopt;
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) return std::nullopt;

  double value = 0;
  const char* first = canonical.data();
  const char* last = first + canonical.size();
  auto [end, error] = std::from_chars(first, last, value);
  // A number beyond what a double holds (1E400) does not read either.
  if (end != last || error != std::errc()) return std::nullopt;
  return value;
}

// Numbers allow spaces around them but the words do not: " 1" is true, " true" does not read.
// Hexadecimal such as "$1" does not read either.
std::optional<bool> ReadBoolean(std::string_view text) {
  if (std::optional<double> number = ReadDecimal(text)) return *number != 0.0;
  if (EqualsIgnoringAsciiCase(text, "true")) return true;
  if (EqualsIgnoringAsciiCase(text, "false")) return false;
  return std::nullopt;
}

// An empty or out-of-range type therefore also becomes 0, which ScriptRegistryValue stores as
// text.
std::int32_t ReadScriptValueType(std::string_view type) { return ReadInteger(type).value_or(0); }

}  // namespace update
