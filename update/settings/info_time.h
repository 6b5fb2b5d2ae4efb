#pragma once
// The signing time of the newest info.txt this installation has accepted, kept as the value
// "infotime" beside "version" in the launcher's settings key. An info.txt signed earlier is
// refused: a genuine but old one, served again, would hold players at an old version or send
// them down an old chain.
#include <cstdint>
#include <optional>

namespace update {

// The stored time (seconds since 1970, UTC); nullopt when none is stored yet, or when the
// value is not a decimal number (nothing better is known then, and refusing every info.txt
// for it would leave the player stuck).
std::optional<std::uint64_t> LoadInfoTime();

// Stores the time as text (REG_SZ). Never creates the key: without it nothing is stored;
// a key that cannot be written throws platform::RegistryError naming "infotime".
void SaveInfoTime(std::uint64_t time);

}  // namespace update
