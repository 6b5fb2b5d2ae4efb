#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files/paths.h"
#include "platform/process/launch.h"
#include "platform/wine/wine_prefix.h"

extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;

bool IsRegularFile(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// ELF programs and "#!" scripts are this system's own; anything else (an MZ header above all)
// is left to Wine.
bool IsNativeProgram(const fs::path& path) {
  char head[4] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t count = ::read(fd, head, sizeof head);
  ::close(fd);
  return (count >= 2 && head[0] == '#' && head[1] == '!') || (count == 4 && std::memcmp(head,
                                                                                        "\x7f"
                                                                                        "ELF",
                                                                                        4) == 0);
}

// The prefix a Windows program belongs to: the game's, when the launcher found one; else the
// prefix whose drive_c holds the program; else none, and Wine takes its own default.
std::optional<fs::path> PrefixOf(const fs::path& program) {
  if (const std::optional<fs::path>& prefix = ClientWinePrefix()) return prefix;
  for (fs::path folder = program.parent_path(); folder.has_relative_path();
       folder = folder.parent_path()) {
    std::error_code error;
    if (folder.filename() == "drive_c" &&
        fs::is_regular_file(folder.parent_path() / "system.reg", error)) {
      return folder.parent_path();
    }
  }
  return std::nullopt;
}

LaunchError CannotStart(const std::string& file, const std::string& reason) {
  return LaunchError("Cannot start '" + file + "': " + reason);
}

// The game outlives the launcher: it starts a session of its own, so closing the launcher's
// terminal does not end it, and it keeps running when the launcher ends (init adopts it then).
// While the launcher runs the game is its child, so the launcher can tell whether it still runs;
// StartedProgram::Running collects it once it has ended. A pipe that closes on exec tells
// whether the game's program really began: the child writes its errno there when the folder or
// exec fails.
struct StartFailure {
  int inFolder = 0;  // 1 when entering the working folder failed, 0 when starting the program
  int error = 0;     // errno; 0 when the program started
};

class ChildProgram : public StartedProgram {
 public:
  explicit ChildProgram(pid_t pid) : pid_(pid), startedAt_(std::chrono::steady_clock::now()) {}

  bool Running() override {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    int status = 0;
    pid_t result;
    while ((result = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    // ECHILD: someone collected it already; it has ended all the same.
    if (result == pid_ || (result < 0 && errno == ECHILD)) ended_ = true;
    if (result == pid_) {
      if (WIFEXITED(status)) {
        endText_ = "exit code " + std::to_string(WEXITSTATUS(status));
      } else if (WIFSIGNALED(status)) {
        endText_ = "ended by signal " + std::to_string(WTERMSIG(status));
      }
    }
    return !ended_;
  }

  std::string EndText() override {
    std::lock_guard lock(mutex_);
    return endText_;
  }

  bool Ready(std::chrono::milliseconds settle) override {
    return Running() && std::chrono::steady_clock::now() - startedAt_ >= settle;
  }

 private:
  const pid_t pid_;
  const std::chrono::steady_clock::time_point startedAt_;
  std::mutex mutex_;
  bool ended_ = false;
  std::string endText_;
};

StartFailure StartChild(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& env, const std::string& folder,
                        pid_t& started) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const char* folderName = folder.empty() ? nullptr : folder.c_str();

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return {0, errno};
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return {0, error};
  }
  if (child == 0) {
    // The launcher has other threads: from here on only calls that are safe after fork.
    ::setsid();
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The report pipe becomes descriptor 3, still closed by exec; everything above it goes:
    // the game has no business holding the launcher's files and sockets (and the locks on
    // them) open after the launcher has gone.
    int writer = report[1];
    if (writer != 3) {
      ::dup3(writer, 3, O_CLOEXEC);
      writer = 3;
    }
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
    ::close_range(4, ~0U, 0);
#endif
    StartFailure failure;
    // A folder that cannot be entered starts nothing, as the Windows shell does.
    if (folderName != nullptr && ::chdir(folderName) != 0) {
      failure = {1, errno};
    } else {
      ::execve(argv[0], argv.data(), envp.data());
      failure = {0, errno};
    }
    [[maybe_unused]] ssize_t written = ::write(writer, &failure, sizeof failure);
    ::_exit(127);
  }
  ::close(report[1]);
  StartFailure failure;
  ssize_t count;
  while ((count = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (count == static_cast<ssize_t>(sizeof failure)) {
    // The child ends at once; it is collected here, not left to linger.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return failure;
  }
  started = child;
  return {};
}

}  // namespace

std::shared_ptr<StartedProgram> StartProgram(const std::string& file, const std::string& parameters,
                                             const std::string& workingFolder) {
  // Resolved against the launcher's own folder, before the game's folder becomes current.
  std::error_code error;
  const fs::path program = fs::absolute(NativePath(file), error);
  if (error || !IsRegularFile(program)) throw CannotStart(file, "the file does not exist");

  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  if (IsNativeProgram(program)) {
    arguments.push_back(program.string());
  } else {
    std::optional<fs::path> wine = FindWine();
    if (!wine) {
      throw CannotStart(file,
                        "it is a Windows program, and Wine is not installed (no \"wine\" "
                        "on the PATH)");
    }
    arguments.push_back(wine->string());
    arguments.push_back(program.string());
    if (std::optional<fs::path> prefix = PrefixOf(program)) {
      std::erase_if(environment,
                    [](const std::string& entry) { return entry.starts_with("WINEPREFIX="); });
      environment.push_back("WINEPREFIX=" + prefix->string());
    }
  }
  if (!parameters.empty()) arguments.push_back(parameters);

  const std::string folder =
      workingFolder.empty() ? std::string() : NativePath(workingFolder).string();
  pid_t started = -1;
  const StartFailure failure = StartChild(arguments, environment, folder, started);
  if (failure.error == 0) return std::make_shared<ChildProgram>(started);
  const std::string reason = std::generic_category().message(failure.error);
  if (failure.inFolder != 0) {
    throw CannotStart(file, "cannot enter the folder '" + workingFolder + "': " + reason);
  }
  throw CannotStart(file, reason);
}

}  // namespace platform
