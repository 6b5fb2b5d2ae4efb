#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tools/run_program.h"

extern char** environ;

namespace tools {

namespace {

// Both ends of a pipe, closed when it goes.
struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() {
    if (pipe2(ends, O_CLOEXEC) != 0) {
      throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
  }
  ~Pipe() {
    CloseReadEnd();
    CloseWriteEnd();
  }
  void CloseReadEnd() {
    if (ends[0] >= 0) close(ends[0]);
    ends[0] = -1;
  }
  void CloseWriteEnd() {
    if (ends[1] >= 0) close(ends[1]);
    ends[1] = -1;
  }
};

// Writes all of text; a program that ends without reading it all is not an error here (its
// exit status says what happened).
void WriteAll(int fd, const std::string& text) {
  // A reader that is gone must not end this program with SIGPIPE.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace

int RunProgram(const std::vector<std::string>& arguments, const std::optional<std::string>& input) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  std::optional<Pipe> stdinPipe;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input) {
    stdinPipe.emplace();
    posix_spawn_file_actions_adddup2(&actions, stdinPipe->ends[0], STDIN_FILENO);
  }
  pid_t child = 0;
  int error = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(error));
  }
  if (stdinPipe) {
    stdinPipe->CloseReadEnd();
    WriteAll(stdinPipe->ends[1], *input);
    stdinPipe->CloseWriteEnd();
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR)
      throw std::runtime_error("lost " + arguments[0] + ": " + std::strerror(errno));
  }
  if (!WIFEXITED(status)) throw std::runtime_error(arguments[0] + " did not end normally");
  return WEXITSTATUS(status);
}

}  // namespace tools
