// The server information ("info.txt") comes from the network: its lines and every lookup of
// a name must hold whatever the bytes. The fuzzer chooses a few names to look up (each ended
// by a NUL) and then the body.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/text/locale.h"
#include "platform/text/text_lines.h"
#include "update/site/server_info.h"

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

  // Every line's own name finds the first line of that name, which is this one or before it.
  const std::vector<std::string>& lines = info.Lines();
  for (std::size_t i = 0; i < lines.size() && i < 16; ++i) {
    if (lines[i].find('=') == std::string::npos) continue;
    const std::string value = info.Value(NameOf(lines[i]));
    bool found = false;
    for (std::size_t j = 0; j <= i && !found; ++j) {
      std::size_t equals = lines[j].find('=');
      found = equals != std::string::npos &&
              platform::SameTextIgnoringCase(NameOf(lines[j]), NameOf(lines[i])) &&
              lines[j].substr(equals + 1) == value;
    }
    FUZZ_CHECK(found);
  }

  for (const std::string& name : names) {
    const std::string value = info.Value(name);
    // A name with "=" in it is never a line's name.
    if (name.find('=') != std::string::npos) FUZZ_CHECK(value.empty());
    if (value.empty()) continue;
    bool found = false;
    for (const std::string& line : lines) {
      std::size_t equals = line.find('=');
      if (equals == std::string::npos || !platform::SameTextIgnoringCase(NameOf(line), name)) {
        continue;
      }
      found = line.substr(equals + 1) == value;
      break;
    }
    FUZZ_CHECK(found);
  }
  return 0;
}
