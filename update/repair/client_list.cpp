/*
 * Turns the text of a client list into ClientFile records and back, and builds the list's name and
 * the address of a content. ParseClientList takes the text line by line: ReadDigestLine splits off
 * hash and size, then the remaining name must pass the path or member check before it is kept. The
 * first bad line throws ClientListError with its number, so a caller gets the whole list or
 * nothing. Line order carries meaning, since an "in" line belongs to the archive last read.
 */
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
  // The empty test has to come first, because back() below is undefined on an empty view.
  if (part.empty() || part == "." || part == "..") return false;
  if (part.back() == '.' || part.back() == ' ') return false;
  for (const char c : part) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters;
    // the cast keeps such letters allowed.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    // The backslash is not in this set because IsClientFilePath has already split the path at each
    // one.
    if (std::string_view("<>:\"/|?*").find(c) != std::string_view::npos) return false;
  }
  // Device names stay devices whatever extension follows ("nul.txt" is the null device).
  std::string base = platform::FoldedName(part.substr(0, part.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const std::set<std::string> devices = {
      "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "CLOCK$", "COM0", "COM1",
      "COM2", "COM3", "COM4", "COM5", "COM6",   "COM7",    "COM8",   "COM9", "LPT0",
      "LPT1", "LPT2", "LPT3", "LPT4", "LPT5",   "LPT6",    "LPT7",   "LPT8", "LPT9"};
  // Only an exact match is refused: "COM1.txt" gives the base "COM1" and fails, while "COM10" goes
  // through. The entries are capitals, so this relies on FoldedName giving capitals.
  if (devices.count(base) != 0) return false;
  // Windows takes COM and LPT with a superscript 1, 2 or 3 for devices too. The name's bytes
  // become a name in whichever code page the player has, so each form is refused: the byte of
  // the Western code page (0xB9, 0xB2, 0xB3) and the characters themselves in UTF-8.
  if (base.starts_with("COM") || base.starts_with("LPT")) {
    const std::string_view rest = std::string_view(base).substr(3);
    for (const std::string_view superscript :
         {"\xB9", "\xB2", "\xB3", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}) {
      if (rest == superscript) return false;
    }
  }
  return true;
}

std::string LineError(std::size_t number, const std::string& what) {
  return "line " + std::to_string(number) + " of the client list " + what;
}

}  // namespace

// Version "1.2.3" gives "client_1_2_3.txt".
std::string ClientListName(const std::string& version) {
  return "client_" + VersionTagOf(version) + ".txt";
}

// The address depends on the content alone, so files with the same bytes share one address, and
// whole files and archive members are named alike.
std::string ClientFileAddress(const platform::Sha256Digest& sha256) {
  return "files/" + platform::HexText(sha256);
}

bool IsClientFilePath(std::string_view path) {
  if (path.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('\\', start);
    // For the last part `end` is npos, and substr cuts the oversized count at the end of the path.
    // A leading, trailing or doubled backslash yields an empty part, which is refused.
    if (!IsNamePart(path.substr(start, end - start))) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// A member name obeys the same rules as a path on disk, plus a limit of 259 bytes, and must not be
// one of the special files an MPQ archive keeps about itself.
bool IsArchiveMemberName(std::string_view name) {
  if (name.size() > 259 || !IsClientFilePath(name)) return false;
  const std::string folded = platform::FoldedName(name);
  for (const char* own : {"(LISTFILE)", "(ATTRIBUTES)", "(SIGNATURE)"}) {
    // Both sides are folded, so the match holds however the list writes the name.
    if (folded == platform::FoldedName(own)) return false;
  }
  return true;
}

namespace {

// "<sha256> <size> <rest>" of one line, from `start` on.
struct DigestLine {
  platform::Sha256Digest sha256{};
  std::uint64_t size = 0;
  std::string rest;
};

// Only the first two spaces separate fields, so the rest may itself hold spaces: "<sha256> 12
// Data\my file.txt" gives size 12 and rest "Data\my file.txt". `shape` is only the wording for the
// error text.
DigestLine ReadDigestLine(std::string_view line, std::size_t number, const char* shape) {
  const std::size_t hashEnd = line.find(' ');
  const std::size_t sizeEnd =
      hashEnd == std::string_view::npos ? std::string_view::npos : line.find(' ', hashEnd + 1);
  // Covers both a missing first space and a missing second one, so the substr calls below work on
  // real positions.
  if (sizeEnd == std::string_view::npos) {
    throw ClientListError(LineError(number, std::string("is not \"") + shape + "\""));
  }
  DigestLine result;
  const auto digest = platform::ReadHexDigest(line.substr(0, hashEnd));
  if (!digest) throw ClientListError(LineError(number, "has no SHA-256 of 64 digits"));
  result.sha256 = *digest;
  const auto size = platform::ReadWholeNumber(line.substr(hashEnd + 1, sizeEnd - hashEnd - 1));
  if (!size) throw ClientListError(LineError(number, "has no size in digits"));
  result.size = *size;
  result.rest = std::string(line.substr(sizeEnd + 1));
  return result;
}

ClientFile ReadFileLine(const DigestLine& read, std::size_t number, std::set<std::string>& seen) {
  ClientFile file;
  file.sha256 = read.sha256;
  file.size = read.size;
  // The path keeps the bytes of the list; only the error texts are converted to UTF-8.
  file.path = read.rest;
  if (!IsClientFilePath(file.path)) {
    throw ClientListError(LineError(number,
                                    "names a path that is not a file inside the client "
                                    "folder: " +
                                        platform::CodePageToUtf8(file.path)));
  }
  // insert reports false for a folded path already present, so "Data\a.txt" and "data\A.txt" count
  // as one file, as they would on Windows.
  if (!seen.insert(platform::FoldedName(file.path)).second) {
    throw ClientListError(
        LineError(number, "lists a file a second time: " + platform::CodePageToUtf8(file.path)));
  }
  return file;
}

}  // namespace

std::vector<ClientFile> ParseClientList(std::string_view text) {
  std::vector<ClientFile> files;
  std::set<std::string> seen;         // folded paths
  std::set<std::string> seenMembers;  // folded names in the last archive
  const std::vector<std::string> lines = SplitTextLines(text);
  const std::string_view versionWord = "veyrmoor-client-list ";
  const bool current = !lines.empty() && lines[0].compare(0, versionWord.size(), versionWord) == 0;
  // A header with another version is refused here; otherwise its lines would be read by the rules
  // of a different format.
  if (current && lines[0] != kClientListHeader) {
    throw ClientListError(LineError(1, "names a list format this launcher does not read: " +
                                           platform::CodePageToUtf8(lines[0])));
  }
  for (std::size_t number = current ? 2 : 1; number <= lines.size(); ++number) {
    const std::string_view line = lines[number - 1];
    if (!current) {
      files.push_back(
          ReadFileLine(ReadDigestLine(line, number, "<sha256> <size> <path>"), number, seen));
      continue;
    }
    const std::size_t kindEnd = line.find(' ');
    const std::string_view kind = line.substr(0, kindEnd);
    // A line with a kind and nothing after it leaves `rest` empty, which ReadDigestLine then
    // refuses.
    const std::string_view rest =
        kindEnd == std::string_view::npos ? std::string_view() : line.substr(kindEnd + 1);
    if (kind == "file" || kind == "archive") {
      const DigestLine read = ReadDigestLine(rest, number, "<kind> <sha256> <size> <path>");
      files.push_back(ReadFileLine(read, number, seen));
      files.back().archive = kind == "archive";
      // Member names need to be unique only within their archive, so two archives may each list
      // the same name.
      seenMembers.clear();
    } else if (kind == "in") {
      // The empty test guards back(). A "file" line ends the archive before it, so an "in" line
      // after it is refused too.
      if (files.empty() || !files.back().archive) {
        throw ClientListError(LineError(number,
                                        "names a file inside an archive, but follows "
                                        "no \"archive\" line"));
      }
      const DigestLine read = ReadDigestLine(rest, number, "in <sha256> <size> <name>");
      if (!IsArchiveMemberName(read.rest)) {
        throw ClientListError(LineError(
            number, "names a file no archive may hold: " + platform::CodePageToUtf8(read.rest)));
      }
      if (!seenMembers.insert(platform::FoldedName(read.rest)).second) {
        throw ClientListError(LineError(number, "lists a file of the archive a second time: " +
                                                    platform::CodePageToUtf8(read.rest)));
      }
      files.back().members.push_back({read.rest, read.size, read.sha256});
    } else {
      throw ClientListError(LineError(number, "is not a \"file\", \"archive\" or \"in\" line"));
    }
  }
  return files;
}

// Writes what ParseClientList reads, each archive directly followed by its members. Nothing is
// checked here: members on a record not marked as archive would be written after a "file" line,
// which the parser refuses.
std::string FormatClientList(const std::vector<ClientFile>& files) {
  std::string text = std::string(kClientListHeader) + "\r\n";
  const auto line = [&text](const char* kind, const platform::Sha256Digest& sha256,
                            std::uint64_t size, const std::string& name) {
    text += std::string(kind) + ' ' + platform::HexText(sha256) + ' ' + std::to_string(size) + ' ' +
            name + "\r\n";
  };
  for (const ClientFile& file : files) {
    line(file.archive ? "archive" : "file", file.sha256, file.size, file.path);
    for (const ArchiveMember& member : file.members) {
      line("in", member.sha256, member.size, member.name);
    }
  }
  return text;
}

}  // namespace update
