#pragma once
// Starting another program, the game above all, and keeping an eye on it while it runs.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

// The game could not be started at all. Its message says which file and why, for the general
// error box; Play doing nothing would leave the player guessing.
class LaunchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A program the launcher started. It runs on its own and outlives the launcher; the launcher
// only asks whether it still runs, so that Play does not start a second copy of the game. Safe
// to ask from any thread.
class StartedProgram {
 public:
  virtual ~StartedProgram() = default;
  // False once the program has ended (on POSIX the ended child is collected here, so it does
  // not linger as a zombie). Never blocks.
  virtual bool Running() = 0;
  // True once the program is up for its player: on Windows when its window waits for input,
  // elsewhere, where nothing tells, once it has run for `settle`. Never blocks.
  virtual bool Ready(std::chrono::milliseconds settle) = 0;
  // Once Running() has said it ended: how, for the support log ("exit code 0", "ended by
  // signal 9"); empty while it runs or when nothing tells.
  virtual std::string EndText() { return {}; }
};

// Starts `file` (a launcher path, with backslashes) with `parameters` in `workingFolder` and
// returns at once, without waiting for it. Throws LaunchError when it cannot be started.
// On POSIX the file's content decides, not its mode bits (every file of an NTFS or FAT drive is
// executable): an ELF program or a "#!" script starts directly; anything else is a Windows
// program and starts through Wine, in the game's prefix (platform/wine/wine_prefix.h) or, failing
// that, the prefix whose drive_c holds the file. `parameters` reaches it as one argument.
// The program kept is the one started: the game itself, or under Wine the Wine process, which
// lasts as long as the Windows program does. On Windows a start that the shell hands to a
// program already running keeps nothing to ask, and the result says it is not running.
std::shared_ptr<StartedProgram> StartProgram(const std::string& file, const std::string& parameters,
                                             const std::string& workingFolder);

}  // namespace platform
