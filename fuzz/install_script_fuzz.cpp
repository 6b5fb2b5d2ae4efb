// The install script comes inside a downloaded patch: its lines, sections and directives,
// the fields of registry lines and the readers of numbers must hold whatever the bytes. The
// fuzzer chooses a field number, the client path and then the script.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/text/locale.h"
#include "platform/text/text_lines.h"
#include "update/install/install_script.h"
#include "update/install/install_steps.h"

using namespace update;

namespace {

// Matches do not overlap, because the search resumes after the whole match: "%client%client%"
// counts once. An empty needle would never advance, so callers must pass at least one character.
std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size())) {
    ++count;
  }
  return count;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The scripts' integers (ReadInteger), read the slow way: every digit kept, the range checked
// at the end.
std::optional<std::int32_t> ReferenceInteger(std::string_view text) {
  // Only leading spaces are skipped. A trailing space, a space after the sign or a second sign
  // reaches the digit loop and is refused there.
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::nullopt;
  text.remove_prefix(i);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X')) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Catches a sign or prefix with nothing behind it, such as "-", "$" or "0x".
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    int digit = HexValue(c);
    // HexValue also accepts letters in decimal text, so the base decides: the A in "1A" gives 10
    // and is refused, while "$1A" passes.
    if (digit < 0 || digit >= base) return std::nullopt;
  }
  // Leading zeros must not count towards the length limits below. For text of zeros alone the
  // search gives npos, min() turns that into the full length, and the empty rest reads as 0.
  text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
  if (base == 16) {
    if (text.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) value = value * 16 + static_cast<std::uint32_t>(HexValue(c));
    // Hex covers all 32 bits and wraps: "$FFFFFFFF" gives -1, and so does "-$1". Negating as
    // unsigned keeps that wrap defined.
    return static_cast<std::int32_t>(negative ? 0u - value : value);
  }
  // Ten digits reach at most 9999999999, which fits the 64-bit sum. The sign is applied before the
  // range check, so "-2147483648" passes and "2147483648" is refused.
  if (text.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::string SwapSeparators(std::string text) {
  for (char& c : text) {
    if (c == '.') {
      c = ',';
    } else if (c == ',') {
      c = '.';
    }
  }
  return text;
}

// The number format is shared state that the readers consult, so each format is set before the
// reads that depend on it. The comma format is still in force on return, and a caller that needs
// another must set it.
void CheckNumberReaders(std::string_view text) {
  const std::optional<std::int32_t> integer = ReadInteger(text);
  FUZZ_CHECK(integer == ReferenceInteger(text));
  FUZZ_CHECK(ReadScriptValueType(text) == integer.value_or(0));

  platform::SetUserNumberFormat({".", ""});
  const std::optional<double> withPoint = ReadDecimal(text);
  const std::optional<bool> booleanWithPoint = ReadBoolean(text);
  platform::SetUserNumberFormat({",", " "});
  const std::optional<double> withComma = ReadDecimal(text);
  const std::optional<double> swapped = ReadDecimal(SwapSeparators(std::string(text)));
  const std::optional<bool> booleanWithComma = ReadBoolean(text);

  // The separator is all that differs between the two locales.
  FUZZ_CHECK(swapped == withPoint);
  if (text.find_first_of(".,") == std::string_view::npos) FUZZ_CHECK(withComma == withPoint);
  if (withPoint) {
    // What reads as a number reads the same through the C library.
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    FUZZ_CHECK(value == *withPoint);
    FUZZ_CHECK(std::string_view(end).find_first_not_of(' ') == std::string_view::npos);
  }
  for (auto [number, boolean] :
       {std::pair{withPoint, booleanWithPoint}, std::pair{withComma, booleanWithComma}}) {
    if (number) {
      // An empty optional never equals a bool, so text that reads as a number must also read as a
      // boolean: "0" as false, "2" as true.
      FUZZ_CHECK(boolean == (*number != 0.0));
    } else if (boolean) {
      // Text that is no number may still be a boolean word, told by its length: four characters
      // for true, five for false.
      FUZZ_CHECK(text.size() == (*boolean ? 4u : 5u));
    }
  }
}

void CheckFields(std::string_view line, int n) {
  // Fields are numbered from 1, so 0 and -1 name no field.
  FUZZ_CHECK(GetField(line, 0).empty() && GetField(line, -1).empty());
  const std::string field = GetField(line, n);
  FUZZ_CHECK(field.find('=') == std::string::npos);
  // "a=b=c" holds two separators and so three fields; joined again with "=" they must give the
  // line back, and field 4 must be empty.
  const std::size_t fieldCount = Count(line, "=") + 1;
  if (fieldCount > 16) return;
  std::string joined;
  for (std::size_t i = 1; i <= fieldCount; ++i) {
    if (i > 1) joined += '=';
    joined += GetField(line, static_cast<int>(i));
  }
  FUZZ_CHECK(joined == line);
  FUZZ_CHECK(GetField(line, static_cast<int>(fieldCount) + 1).empty());
}

void CheckLine(const ScriptLine& line) {
  const std::string& text = line.text;
  FUZZ_CHECK((line.kind == ScriptLine::Kind::Empty) == text.empty());
  if (!text.empty() && text.front() == '[') {
    FUZZ_CHECK(line.section == SectionOfHeader(text));
    FUZZ_CHECK(line.kind == (line.section == ScriptSection::None ? ScriptLine::Kind::UnknownHeader
                                                                 : ScriptLine::Kind::Header));
  }
  switch (line.kind) {
    case ScriptLine::Kind::File:
    case ScriptLine::Kind::UpdateOpen:
    case ScriptLine::Kind::UpdateClose:
    case ScriptLine::Kind::UpdateAdd:
      // A name without "=" forces the split at the first one: "a=b=c" is name "a" and value "b=c".
      FUZZ_CHECK(line.name.find('=') == std::string::npos);
      FUZZ_CHECK(text.find('=') == std::string::npos ? line.name.empty() && line.value == text
                                                     : line.name + "=" + line.value == text);
      break;
    case ScriptLine::Kind::Reg:
      FUZZ_CHECK(line.section == ScriptSection::Reg);
      FUZZ_CHECK(line.key == GetField(text, 1) && line.valueName == GetField(text, 2) &&
                 line.type == GetField(text, 3) && line.data == GetField(text, 4));
      break;
    default:
      break;
  }
  // These checks run one way only: the kind fixes the name, but a line with that name may be of
  // another kind.
  if (line.kind == ScriptLine::Kind::UpdateOpen) FUZZ_CHECK(line.name == "open");
  if (line.kind == ScriptLine::Kind::UpdateClose) FUZZ_CHECK(line.name == "close");
  if (line.kind == ScriptLine::Kind::UpdateAdd) {
    FUZZ_CHECK(!line.name.empty() && !line.value.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // The order of these reads fixes how bytes map to values, so changing it gives saved inputs
  // another meaning. The range includes -1 and 0 to try numbers that name no field.
  const int n = input.ConsumeIntegralInRange(-1, 8);
  const std::string clientPath = input.ConsumeRandomLengthString(64);
  const std::string script = input.ConsumeRemainingBytesAsString();

  const std::vector<std::string> lines = InstallScriptLines(script);
  FUZZ_CHECK(lines == SplitTextLines(script));
  const std::vector<ScriptLine> parsed = ParseInstallScript(script);
  // Must come before the loop, which uses one index for both lists.
  FUZZ_CHECK(parsed.size() == lines.size());

  for (std::size_t i = 0; i < parsed.size(); ++i) {
    const ScriptLine& line = parsed[i];
    FUZZ_CHECK(line.number == i && line.text == lines[i]);
    CheckLine(line);
    CheckFields(line.text, n);

    const std::string substituted = SubstituteClient(line.text, clientPath);
    // The marker is 8 characters long: a 10-character line with one marker and a 3-character path
    // becomes 10 + 3 - 8 = 5. Markers are counted in the line alone, so one inside the client path
    // must not be expanded again.
    FUZZ_CHECK(substituted.size() == line.text.size() +
                                         Count(line.text, "%client%") * clientPath.size() -
                                         Count(line.text, "%client%") * 8);

    if (i < 8) CheckNumberReaders(line.text);
    if (line.kind == ScriptLine::Kind::Reg) {
      CheckNumberReaders(line.data);
      for (const char* separator : {".", ","}) {
        platform::SetUserNumberFormat({separator, ""});
        try {
          ScriptRegistryValue(line.key, line.valueName, line.type, line.data);
        } catch (const InstallFailure& failure) {
          // Only InstallFailure with this code is an accepted refusal; another exception type
          // escapes and ends the run.
          FUZZ_CHECK(failure.Code() == kInstallCannotWrite);
        }
      }
    }
  }
  return 0;
}
