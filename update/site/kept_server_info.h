#pragma once
// The last info.txt the launcher accepted, kept in its own folder with its signature and the
// time it was accepted. On a day the update site cannot be reached it still names the realm
// server and the version the operator last signed, so a client at that version can play.
//
// The folder is writable by every program the player runs, so the copy is no more trusted
// than a download: with keys it is verified again when it is read, and one signed before the
// newest info.txt accepted (update/settings/info_time.h) is refused.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/trust/signature.h"
#include "update/site/server_info.h"

namespace update {

// Where the copy lives, relative to the launcher's folder (backslashes, as the launcher's own
// paths are written).
inline constexpr char kKeptInfoFile[] = "Cache\\info.txt";
inline constexpr char kKeptSignatureFile[] = "Cache\\info.txt.minisig";
inline constexpr char kKeptTimeFile[] = "Cache\\info.txt.accepted";

// Replaces the copy with body, its signature (empty when nothing is verified; a signature left
// from before is removed then) and acceptedAt (seconds since 1970, UTC). Each file is replaced
// in one step. Throws platform::FileError.
void KeepServerInfo(const std::string& body, const std::string& signature,
                    std::uint64_t acceptedAt);

struct KeptServerInfo {
  ServerInfoList info;
  std::optional<std::uint64_t> acceptedAt;  // nullopt when that file is missing or unreadable
};

// The copy, verified with keys as a fetched info.txt is; nullopt when there is none or it does
// not verify, with the reason in whyNot.
std::optional<KeptServerInfo> LoadKeptServerInfo(const platform::TrustedKeys& keys,
                                                 std::string& whyNot);

}  // namespace update
