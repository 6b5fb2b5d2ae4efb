// The client list (client_<tag>.txt) comes from the update site and is a plan for writing
// files: whatever the bytes, it either reads or is refused with a ClientListError, and a list
// that reads names only files inside the client folder, each once, and writes back to the
// same list. Paths are checked against rules written out here, apart from the launcher's.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/text/code_page.h"
#include "platform/text/text_lines.h"
#include "update/repair/client_list.h"

using namespace update;

namespace {

std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// One name between backslashes that Windows takes for a file or folder of its own.
bool PlainName(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  if (part.back() == '.' || part.back() == ' ') return false;
  for (char c : part) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '|' || c == '?' ||
        c == '*' || c == '\\') {
      return false;
    }
  }
  std::string base = AsciiUpper(part.substr(0, part.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const std::set<std::string> devices = {
      "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
      "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  return devices.count(base) == 0;
}

bool InsideClient(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('\\', start);
    if (!PlainName(path.substr(start, end == std::string_view::npos ? end : end - start))) {
      return false;
    }
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool SameFiles(const std::vector<ClientFile>& a, const std::vector<ClientFile>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].path != b[i].path || a[i].size != b[i].size || a[i].sha256 != b[i].sha256 ||
        a[i].archive != b[i].archive || a[i].members.size() != b[i].members.size()) {
      return false;
    }
    for (std::size_t m = 0; m < a[i].members.size(); ++m) {
      const ArchiveMember& x = a[i].members[m];
      const ArchiveMember& y = b[i].members[m];
      if (x.name != y.name || x.size != y.size || x.sha256 != y.sha256) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<ClientFile> files;
  try {
    files = ParseClientList(text);
  } catch (const ClientListError&) {
    return 0;  // refused as a whole; any other exception ends the run as a finding
  }
  // Every line is a file or a file inside an archive, but the first format's version line.
  std::size_t lines = files.size() + (text.starts_with(kClientListHeader) ? 1 : 0);
  std::set<std::string> folded;
  for (const ClientFile& file : files) {
    FUZZ_CHECK(InsideClient(file.path));
    FUZZ_CHECK(IsClientFilePath(file.path));
    FUZZ_CHECK(folded.insert(platform::FoldedName(file.path)).second);
    FUZZ_CHECK(file.archive || file.members.empty());
    std::set<std::string> names;
    for (const ArchiveMember& member : file.members) {
      FUZZ_CHECK(IsArchiveMemberName(member.name));
      FUZZ_CHECK(InsideClient(member.name));
      FUZZ_CHECK(names.insert(platform::FoldedName(member.name)).second);
      ++lines;
    }
  }
  FUZZ_CHECK(lines == SplitTextLines(text).size());
  // What the operator's tool writes from a list reads as the same list, and writes the same.
  const std::string written = FormatClientList(files);
  const std::vector<ClientFile> again = ParseClientList(written);
  FUZZ_CHECK(SameFiles(files, again));
  FUZZ_CHECK(FormatClientList(again) == written);
  return 0;
}
