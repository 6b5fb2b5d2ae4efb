#include <spawn.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/process/launch.h"
#include "platform/process/own_program.h"

extern char** environ;

namespace platform {

const std::filesystem::path& OwnProgramPath() {
  static const std::filesystem::path path = [] {
    std::error_code error;
    std::string name = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) return std::filesystem::path();
    // The kernel marks a file that was replaced since the start.
    constexpr std::string_view kDeleted = " (deleted)";
    if (name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
    return std::filesystem::path(name);
  }();
  return path;
}

bool IsOwnProgram(const std::filesystem::path& file) {
  const std::filesystem::path& own = OwnProgramPath();
  if (own.empty()) return false;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(file, error);
  return !error && absolute.lexically_normal() == own.lexically_normal();
}

}  // namespace platform

namespace platform {

void StartOwnProgramAgain() {
  const std::string program = OwnProgramPath().string();
  if (program.empty()) throw LaunchError("Cannot start the launcher: its own file is unknown");
  // A spawned program that cannot be run at all (no file, not executable) is refused by
  // posix_spawn here on glibc, which execs before it returns.
  std::string name = program;
  char* arguments[] = {name.data(), nullptr};
  pid_t child = 0;
  const int error = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ);
  if (error != 0) {
    throw LaunchError("Cannot start '" + program + "': " + std::strerror(error));
  }
  // The new launcher outlives this one; nobody here waits for it, and once this process has
  // ended it is no zombie of ours.
}

}  // namespace platform
