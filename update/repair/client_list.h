#pragma once
// The operator's list of a whole client at one version, client_<tag>.txt on the update site:
// a line per file, with its SHA-256, its size in bytes and its path under the folder %client%
// stands for, written as install scripts write names (Windows separators, the players' code
// page), lines ending in CR LF:
//
//   <64 lowercase hexadecimal digits> <size> <path>\r\n
//
// The path is the rest of the line, so it may hold spaces. info.txt gives the list's own size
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

struct ClientFile {
  std::string path;  // relative to %client%: "Data\\common.mpq", code page bytes
  std::uint64_t size = 0;
  platform::Sha256Digest sha256{};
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

// Reads a whole list. Throws ClientListError for a line that does not read, for a path that
// could name anything outside the client folder (absolute, a drive, "..", ".", an empty part, a
// control character or one Windows refuses in names) and for a path listed twice, ignoring case
// as Windows does: a list is a plan for writing files, and none of its lines may aim elsewhere.
// An empty text is an empty list.
std::vector<ClientFile> ParseClientList(std::string_view text);

// The text of a list, in the order given.
std::string FormatClientList(const std::vector<ClientFile>& files);

// True when `path` is one a list may hold (see ParseClientList).
bool IsClientFilePath(std::string_view path);

}  // namespace update
