#pragma once
// Starting another program, the game above all, and leaving it to run on its own.
#include <string>

namespace platform {

// Starts `file` (a launcher path, with backslashes) with `parameters` in `workingFolder` and
// returns at once, without waiting for it. Nothing is told to the player: the launcher has
// nothing to say that the game's own absence would not show. The result (true: a process was
// started) lets the window give back the news page's memory while the game runs. Never throws.
// On POSIX the file is started directly when it is executable, otherwise through `wine` when
// that is on the PATH; `parameters` reaches it as one argument.
bool StartProgram(const std::string& file, const std::string& parameters,
                  const std::string& workingFolder);

}  // namespace platform
