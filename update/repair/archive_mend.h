#pragma once
// The mending of a game archive whose tables are sound but some of whose listed files are
// missing or damaged: each such file is fetched as its own content (files/<sha256>), checked by
// size and hash, and added to the archive again through the install's crash-safe archive
// update (undo record before the first change, recovery after a kill). The archive's other
// files, and those it holds beyond the list, stay as they are.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/http.h"
#include "update/repair/client_list.h"

namespace update {

// The addresses of a content ("files/<sha256>") on the site, then on each mirror.
using HostsForContent = std::function<std::vector<std::string>(const std::string& address)>;

// Mends the archive `file` of the client at clientPath by adding its members at `members`
// (indices in file.members) again. The caller holds the installation's lock. Returns the
// error text ("Class: ...\r\nMessage: ...") when it could not be mended (the archive is then
// as it was); nothing when it was. An aborted client (a cancel, the launcher closing) is
// thrown as platform::HttpError; an archive being changed then is put back first.
std::optional<std::string> MendArchive(const std::string& clientPath, const ClientFile& file,
                                       const std::vector<std::size_t>& members,
                                       const HostsForContent& hostsFor,
                                       platform::HttpClient& HttpClient);

}  // namespace update
