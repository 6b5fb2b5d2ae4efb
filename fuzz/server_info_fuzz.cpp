// The server information ("info.txt") comes from the network: its lines and every lookup of
// a name must hold whatever the bytes. The fuzzer chooses a few names to look up (each ended
// by a NUL) and then the body. Lookups are checked against a fold of code page 1251 written
// out letter by letter here, apart from the launcher's table, which derives it from Unicode.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/text/text_lines.h"
#include "update/site/server_info.h"

using namespace update;

namespace {

// The lines as the launcher defines them, one character at a time.
std::vector<std::string> ReferenceLines(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // characters (or nothing) since the last line end
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += text[i];
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

std::string_view NameOf(std::string_view line) { return line.substr(0, line.find('=')); }

// A byte of code page 1251 in lower case: Latin A-Z, Russian А-Я, and the other Cyrillic
// capitals of the code page, each paired with its small letter by hand. Every other byte,
// signs and undefined ones alike, stays as it is.
unsigned char LowerCase(unsigned char byte) {
  if (byte >= 'A' && byte <= 'Z') return static_cast<unsigned char>(byte + 32);
  if (byte >= 0xC0 && byte <= 0xDF) return static_cast<unsigned char>(byte + 32);  // А-Я
  // Ђ Ѓ Љ Њ Ќ Ћ Џ Ў Ј Ґ Ё Є Ї І Ѕ, then their small letters in the same order.
  constexpr unsigned char kCapitals[] = {0x80, 0x81, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0xA1,
                                         0xA3, 0xA5, 0xA8, 0xAA, 0xAF, 0xB2, 0xBD};
  constexpr unsigned char kSmall[] = {0x90, 0x83, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xA2,
                                      0xBC, 0xB4, 0xB8, 0xBA, 0xBF, 0xB3, 0xBE};
  for (std::size_t i = 0; i < sizeof kCapitals; ++i) {
    if (byte == kCapitals[i]) return kSmall[i];
  }
  return byte;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerCase(static_cast<unsigned char>(a[i])) !=
        LowerCase(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The value of the first line with a name (text before its first "=") that is name.
std::optional<std::string> ReferenceFind(const std::vector<std::string>& lines,
                                         std::string_view name) {
  for (const std::string& line : lines) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos && SameName(NameOf(line), name)) {
      return line.substr(equals + 1);
    }
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::string> names;
  const int nameCount = input.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < nameCount; ++i) names.push_back(input.ConsumeRandomLengthString(32));
  const std::string body = input.ConsumeRemainingBytesAsString();

  ServerInfoList info;
  info.Load(body);
  FUZZ_CHECK(info.Lines() == ReferenceLines(body));
  FUZZ_CHECK(SplitTextLines(body) == info.Lines());

  // Every line's own name finds the first line of that name ignoring case.
  const std::vector<std::string>& lines = info.Lines();
  for (std::size_t i = 0; i < lines.size() && i < 16; ++i) {
    if (lines[i].find('=') == std::string::npos) continue;
    const std::optional<std::string> found = info.Find(NameOf(lines[i]));
    FUZZ_CHECK(found.has_value());
    FUZZ_CHECK(found == ReferenceFind(lines, NameOf(lines[i])));
  }

  for (const std::string& name : names) {
    const std::optional<std::string> found = info.Find(name);
    // A name with "=" in it is never a line's name.
    if (name.find('=') != std::string::npos) FUZZ_CHECK(!found.has_value());
    FUZZ_CHECK(found == ReferenceFind(lines, name));
    FUZZ_CHECK(info.Value(name) == found.value_or(std::string()));
  }
  return 0;
}
