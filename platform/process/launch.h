#pragma once
// Starting another program, the game above all, and leaving it to run on its own.
#include <stdexcept>
#include <string>

namespace platform {

// The game could not be started at all. Its message says which file and why, for the general
// error box; Play doing nothing would leave the player guessing.
class LaunchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Starts `file` (a launcher path, with backslashes) with `parameters` in `workingFolder` and
// returns at once, without waiting for it. Throws LaunchError when it cannot be started.
// On POSIX the file's content decides, not its mode bits (every file of an NTFS or FAT drive is
// executable): an ELF program or a "#!" script starts directly; anything else is a Windows
// program and starts through Wine, in the game's prefix (platform/wine/wine_prefix.h) or, failing
// that, the prefix whose drive_c holds the file. `parameters` reaches it as one argument.
void StartProgram(const std::string& file, const std::string& parameters,
                  const std::string& workingFolder);

}  // namespace platform
