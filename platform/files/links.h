#pragma once
// Whether a path is a link that would lead elsewhere. The launcher refuses such a thing where
// it would otherwise act on whatever the link points at (its records, its work folders).
// std::filesystem's is_symlink is not enough on Windows: a junction or a volume mount point
// leads elsewhere just as a symbolic link does, yet reads as a plain folder (libstdc++) or as a
// kind of its own (MSVC's file_type::junction).
#include <filesystem>
#include <system_error>

namespace platform {

// True when `path` itself (not what it leads to) is a symbolic link; on Windows, any reparse
// point: a symbolic link, a junction, a mount point. False with `error` set when the path
// cannot be looked at (not there, among others); `error` is cleared otherwise.
bool IsLinkOrReparsePoint(const std::filesystem::path& path, std::error_code& error);

}  // namespace platform
