#include "update/repair/client_list.h"

#include <set>

#include "platform/text/code_page.h"
#include "platform/text/text_lines.h"
#include "platform/text/whole_number.h"
#include "update/site/site_address.h"

namespace update {

namespace {

// A part of a path as Windows would take it for a name in the folder, never for the folder
// itself, its parent, a device or a stream: no control character, none of <>:"/\|?*, and not
// ending in a dot or a space (Windows drops those, so "a." would be "a").
bool IsNamePart(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  if (part.back() == '.' || part.back() == ' ') return false;
  for (const char c : part) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (std::string_view("<>:\"/|?*").find(c) != std::string_view::npos) return false;
  }
  // Device names stay devices whatever extension follows ("nul.txt" is the null device).
  std::string base = platform::FoldedName(part.substr(0, part.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const std::set<std::string> devices = {
      "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
      "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  return devices.count(base) == 0;
}

std::string LineError(std::size_t number, const std::string& what) {
  return "line " + std::to_string(number) + " of the client list " + what;
}

}  // namespace

std::string ClientListName(const std::string& version) {
  return "client_" + VersionTagOf(version) + ".txt";
}

std::string ClientFileAddress(const platform::Sha256Digest& sha256) {
  return "files/" + platform::HexText(sha256);
}

bool IsClientFilePath(std::string_view path) {
  if (path.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('\\', start);
    if (!IsNamePart(path.substr(start, end - start))) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::vector<ClientFile> ParseClientList(std::string_view text) {
  std::vector<ClientFile> files;
  std::set<std::string> seen;  // folded paths
  std::size_t number = 0;
  for (const std::string& line : SplitTextLines(text)) {
    ++number;
    const std::size_t hashEnd = line.find(' ');
    const std::size_t sizeEnd =
        hashEnd == std::string::npos ? std::string::npos : line.find(' ', hashEnd + 1);
    if (sizeEnd == std::string::npos) {
      throw ClientListError(LineError(number, "is not \"<sha256> <size> <path>\""));
    }
    ClientFile file;
    const auto digest = platform::ReadHexDigest(std::string_view(line).substr(0, hashEnd));
    if (!digest) throw ClientListError(LineError(number, "has no SHA-256 of 64 digits"));
    file.sha256 = *digest;
    const auto size = platform::ReadWholeNumber(
        std::string_view(line).substr(hashEnd + 1, sizeEnd - hashEnd - 1));
    if (!size) throw ClientListError(LineError(number, "has no size in digits"));
    file.size = *size;
    file.path = line.substr(sizeEnd + 1);
    if (!IsClientFilePath(file.path)) {
      throw ClientListError(LineError(number,
                                      "names a path that is not a file inside the client "
                                      "folder: " +
                                          platform::CodePageToUtf8(file.path)));
    }
    if (!seen.insert(platform::FoldedName(file.path)).second) {
      throw ClientListError(
          LineError(number, "lists a file a second time: " + platform::CodePageToUtf8(file.path)));
    }
    files.push_back(std::move(file));
  }
  return files;
}

std::string FormatClientList(const std::vector<ClientFile>& files) {
  std::string text;
  for (const ClientFile& file : files) {
    text +=
        platform::HexText(file.sha256) + ' ' + std::to_string(file.size) + ' ' + file.path + "\r\n";
  }
  return text;
}

}  // namespace update
