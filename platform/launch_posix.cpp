#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/launch.h"
#include "platform/paths.h"

extern char** environ;

namespace platform {
namespace {

bool IsRegularFile(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsExecutableFile(const std::filesystem::path& path) {
  return IsRegularFile(path) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> FindOnPath(std::string_view name) {
  const char* searchPath = std::getenv("PATH");
  if (searchPath == nullptr) return std::nullopt;
  std::string_view rest(searchPath);
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    // An empty entry is the current folder, as the shell reads it.
    std::filesystem::path candidate =
        std::filesystem::path(folder.empty() ? std::string_view(".") : folder) / name;
    // Absolute, since the program is started after changing to its working folder.
    if (IsExecutableFile(candidate)) return std::filesystem::absolute(candidate);
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// The game must outlive the launcher and must not stay its child: a child that nobody waits
// for would linger as a zombie for as long as the launcher runs. So an intermediate child
// starts a new session, forks the game and ends at once; waiting for it is immediate, and the
// game is then adopted by init.
// True when the game's process was made (whether its program then runs is its own affair).
bool StartDetached(const std::vector<std::string>& arguments, const std::string& folder) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const char* folderName = folder.empty() ? nullptr : folder.c_str();

  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // The launcher has other threads: from here on only calls that are safe after fork.
    ::setsid();
    const pid_t game = ::fork();
    if (game == 0) {
      sigset_t none;
      ::sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      // A folder that cannot be entered starts nothing, as the Windows shell does.
      if (folderName != nullptr && ::chdir(folderName) != 0) ::_exit(127);
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
      // The game has no business holding the launcher's files and sockets (and the locks
      // on them) open after the launcher has gone.
      ::close_range(3, ~0U, 0);
#endif
      ::execve(argv[0], argv.data(), environ);
      ::_exit(127);
    }
    ::_exit(game < 0 ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool StartProgram(const std::string& file, const std::string& parameters,
                  const std::string& workingFolder) {
  try {
    // Resolved against the launcher's own folder, before the game's folder becomes current.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::absolute(NativePath(file), error);
    if (error || !IsRegularFile(program)) return false;

    std::vector<std::string> arguments;
    if (IsExecutableFile(program)) {
      arguments.push_back(program.string());
    } else if (std::optional<std::filesystem::path> wine = FindOnPath("wine")) {
      arguments.push_back(wine->string());
      arguments.push_back(program.string());
    } else {
      return false;
    }
    if (!parameters.empty()) arguments.push_back(parameters);

    return StartDetached(
        arguments, workingFolder.empty() ? std::string() : NativePath(workingFolder).string());
  } catch (...) {
    // Starting the game reports nothing to the player, whatever went wrong.
    return false;
  }
}

}  // namespace platform
