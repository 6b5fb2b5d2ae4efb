#pragma once
// The "expires=" line of info.txt: the moment after which the operator no longer vouches for
// the file. A genuine info.txt served on for ever (by an old mirror, a cache, a recording) would
// otherwise hold players at the version it names; the operator renews the line with each
// release, or re-signs the same file before it runs out.
//
// Written in UTC as "expires=2027-01-16T00:00:00Z". One reader for the launcher and the
// operator's tools, so a site the tools pass is read the same by every player.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "update/site/server_info.h"

namespace update {

// The line's name.
inline constexpr char kExpiresName[] = "expires";

// Seconds since 1970 (UTC) of a text in exactly the form above; nullopt for anything else.
std::optional<std::uint64_t> ReadExpiresTime(std::string_view text);
// The text of a time in that form.
std::string ExpiresText(std::uint64_t time);
// This computer's clock in the same seconds.
std::uint64_t SecondsNow();

// What the file's line says: none (the file does not expire), a time, or a line that does not
// read (the file is taken as expired: the operator's tools never write one).
struct InfoExpiry {
  bool present = false;
  std::optional<std::uint64_t> time;  // nullopt with present: the line does not read
};
InfoExpiry ExpiryOf(const ServerInfoList& info);

// A player's clock that runs ahead by up to this much does not yet make a file expire: a
// wrong time zone or a clock set by hand is common, and for a day of it the file is still far
// from frozen.
inline constexpr std::uint64_t kExpiryGraceSeconds = 24 * 60 * 60;

// True when a file with this line has run out at `now` (seconds since 1970, UTC), the grace
// above included.
bool HasExpired(const InfoExpiry& expiry, std::uint64_t now);

}  // namespace update
