#pragma once
// One file fetched from the update site or, when it fails, from its mirrors in turn: the rules
// both the patch download and the client repair follow.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/http.h"
#include "update/download/file_sink.h"
#include "update/download/patch_manifest.h"

namespace update {

// "Class: <type>\r\nMessage: <message>", the text of the launcher's error boxes.
std::string FetchErrorText(const std::string& typeName, const std::string& message);

// Fetches the file from hosts[0], then from each further host in turn, into the sink; `commit`
// puts it in place (sink.Commit() and whatever goes with it). Returns an error text when none
// served it (the class of the last host's failure; with several hosts its message says "no host
// served the file:" and then each host's address, type and message, one line each), nothing
// after a success; the partial file is then
// left to the caller (KeepFor, Discard or the sink's destructor). A host that refuses, answers
// an error status, falls silent for the client's stall time or breaks off is left for the next;
// a sink that checks a digest asks the next host only for the rest. Bytes that fail the size or
// hash are dropped and the next host starts from the first byte; every host that sent any of
// them (the partial file's record names them) is passed over for the rest of the fetch, except
// that the update site, when it only continued a part, is asked once more for the whole file.
// So a mirror that sends wrong bytes under the site's validator cannot make every attempt fail
// while the site is sound. A failed write to the disk
// (platform::FileError, after discarding the partial file) and an aborted client
// (platform::HttpError of type kAborted) end at once, thrown.
// `first` is the host asked first (the one whose part the sink continues); the others follow in
// their order, and hosts[0] stays the update site in every rule above.
std::optional<std::string> FetchFromHosts(const std::vector<std::string>& hosts, FileSink& sink,
                                          platform::HttpClient& HttpClient,
                                          const std::function<void(FileSink&)>& commit,
                                          std::size_t first = 0);

// A file whose size and hash are known, fetched from the hosts into `target`: streamed into
// "<workStem>.part" (continuing one an earlier attempt left; its record is "<workStem>.resume"),
// checked against the digest as it arrives and as a whole, then renamed over the target. `name`
// is what the messages call the file. Returns the last host's failure as FetchFromHosts does; a
// part that the last host could continue is then kept for the next attempt when `keepPart` is
// set, else removed.
std::optional<std::string> FetchVerifiedFile(const std::vector<std::string>& hosts,
                                             const std::filesystem::path& target,
                                             const std::filesystem::path& workStem,
                                             const PatchDigest& digest, const std::string& name,
                                             platform::HttpClient& HttpClient, bool keepPart);

}  // namespace update
