#pragma once
// What the launcher obeys in an install record. The records lie in the client's folder, where
// anything that can write a file there (an unsigned patch's "[file]" line, another program)
// can put one, and recovery acts on them at start before the player sees anything: cutting a
// file back, rewriting bytes, removing folders. So a path in a record is obeyed only where an
// install of this client could have written it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace update {

// Why `path`, read from an install record, must not be obeyed, or nothing when it may be: it
// must be absolute, hold no NUL byte (the system would read a shorter path than the one
// checked) and no "..", lie strictly inside one of `roots`, and no folder or file on the way
// from that root down to it may be a symbolic link, nor on Windows a junction or any other
// reparse point (one could lead anywhere).
std::optional<std::string> RecordPathProblem(const std::filesystem::path& path,
                                             const std::vector<std::filesystem::path>& roots);

// The path as a message shows it, a NUL byte written as "\0" so that the text does not end there.
std::string RecordPathText(const std::filesystem::path& path);

}  // namespace update
