#pragma once
// A look at an archive's MPQ header before StormLib is given the file. Debian's StormLib is
// built with its assertions on, and some damaged headers make it abort the whole program
// (a version 2 header whose tables overlap or run past the archive), others have it read a
// table past the end of its buffer (a table said to take more room than its entries), and
// others have it allocate gigabytes for tables a small file cannot hold. A patch comes from
// the network, so such a file must be refused as damaged, never allowed to end the launcher.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace platform {

// Why the archive file must not be handed to StormLib, or nullopt when its header is sound
// (or when there is no header at all, which StormLib itself reports as "not an archive").
// The header is looked for where StormLib looks for it: at every multiple of 512 bytes, or
// where a user-data block ("MPQ\x1B") points. A file the library would read as an MPK
// archive (another game's variant) is refused too. A file that cannot be read gives nullopt;
// the open that follows finds that out with the system's reason.
std::optional<std::string> MpqHeaderFault(const std::filesystem::path& archive);

// The same for a header's bytes (its first 208, fewer for a shorter file) at `offset` in a
// file of `fileSize` bytes.
std::optional<std::string> MpqHeaderFault(std::span<const std::uint8_t> header,
                                          std::uint64_t offset, std::uint64_t fileSize);

}  // namespace platform
