#pragma once
// The operator's list of a whole client at one version, client_<tag>.txt on the update site.
// Lines end in CR LF. The first line names the format's version; then a line per file, with
// its SHA-256, its size in bytes and its path under the folder %client% stands for, written as
// install scripts write names (Windows separators, the players' code page):
//
//   veyrmoor-client-list 2
//   file <64 lowercase hexadecimal digits> <size> <path>
//   archive <sha256> <size> <path>
//   in <sha256> <size> <name inside the archive>
//
// A game archive ("archive") is described twice: by its own bytes as the operator has them,
// and by the files it holds ("in" lines following it), each with the size and SHA-256 of its
// contents as read back through the archive library. Patches add files to archives in place,
// so a player's archive holds the same files as the operator's in other bytes (other block
// order, table sizes, times): it is right when its listed files are, and a damaged one is
// mended by adding the damaged file again. The archive's own bytes are what a player fetches
// when the archive does not open or its tables are damaged. Names inside an archive keep
// their backslashes.
//
// A list without the first line is of the first format: "<sha256> <size> <path>" lines, no
// archives (what earlier operator tools wrote). The path or name is the rest of the line, so
// it may hold spaces. info.txt gives the list's own size
// and hash (client_<tag>.txt.size=, client_<tag>.txt.sha256=), so the one signature of info.txt
// covers the list as it covers patches. Each file is published under files/<sha256> beside
// info.txt: content-addressed, so a file unchanged between versions is stored once and a
// published file never changes.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/trust/sha256.h"

namespace update {

// A file inside a game archive, as the archive library reads it back.
struct ArchiveMember {
  std::string name;  // inside the archive: "Interface\\Glues\\logo.blp", code page bytes
  std::uint64_t size = 0;
  platform::Sha256Digest sha256{};
};

struct ClientFile {
  std::string path;  // relative to %client%: "Data\\common.mpq", code page bytes
  std::uint64_t size = 0;
  platform::Sha256Digest sha256{};
  // A game archive: checked by its members rather than by its bytes (size and sha256 above
  // are its bytes as published, fetched when it has to be replaced whole).
  bool archive = false;
  std::vector<ArchiveMember> members{};
};

// A list that does not read: names the line and what is wrong with it.
class ClientListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "client_0_85_0.txt" for "0.85.0".
std::string ClientListName(const std::string& version);
// Where a file's content lies, relative to the update site's folder: "files/<sha256>".
std::string ClientFileAddress(const platform::Sha256Digest& sha256);

// The first line of a list of the current format.
inline constexpr char kClientListHeader[] = "veyrmoor-client-list 2";

// Reads a whole list of either format. Throws ClientListError for a line that does not read, for a
// path that could name anything outside the client folder (absolute, a drive, "..", ".", an empty
// part, a control character or one Windows refuses in names) and for a path listed twice, ignoring
// case as Windows does: a list is a plan for writing files, and none of its lines may aim
// elsewhere. The same holds for names inside an archive (IsArchiveMemberName, none twice in one
// archive, ignoring case as the archive's name hashes do), and an "in" line must follow an
// "archive" line. An empty text is an empty list; a version other than 1 and 2 is refused.
std::vector<ClientFile> ParseClientList(std::string_view text);

// The text of a list of the current format, in the order given.
std::string FormatClientList(const std::vector<ClientFile>& files);

// True when `path` is one a list may hold (see ParseClientList).
bool IsClientFilePath(std::string_view path);

// True when `name` is one a list may give for a file inside an archive: the parts of a client
// path (so that no name that could mislead the archive library or the player's eye gets in),
// at most 259 bytes (the library's limit), and none of the archive's own bookkeeping files
// ("(listfile)", "(attributes)", "(signature)"), which the library writes itself.
bool IsArchiveMemberName(std::string_view name);

}  // namespace update
