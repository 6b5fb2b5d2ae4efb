#pragma once
// The launcher's own program file, as the system names it, for what depends on where the
// launcher runs from: clearing away the files an install set aside, and knowing that an
// install replaced the launcher itself.
#include <filesystem>

namespace platform {

// The absolute path of the running program's file as it was when the launcher started
// (Linux: /proc/self/exe; Windows: GetModuleFileNameW). The first call takes it; later calls
// give the same path even after an install replaced or renamed the file. Empty when the system
// does not tell.
const std::filesystem::path& OwnProgramPath();

// True when file names the launcher's own program file: the same absolute path, ignoring case
// on Windows, where names are compared so.
bool IsOwnProgram(const std::filesystem::path& file);

// Starts the file at OwnProgramPath() again, as a program of its own, in the current folder with
// the current environment and no arguments, and returns without waiting for it: after an install
// replaced that file, the new launcher. Throws LaunchError (platform/process/launch.h) naming
// the file and the system's reason when it cannot start.
void StartOwnProgramAgain();

}  // namespace platform
