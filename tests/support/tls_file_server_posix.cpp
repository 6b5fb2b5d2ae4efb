#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "support/tls_file_server.h"

extern char** environ;

namespace {

// Starts program with args; stdout goes to stdoutTo (or /dev/null when -1), stderr to
// /dev/null; runs in folder when given.
pid_t Spawn(const std::vector<std::string>& args, int stdoutTo,
            const std::filesystem::path& folder = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutTo >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdoutTo, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

void Run(const std::vector<std::string>& args) {
  pid_t pid = Spawn(args, -1);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(args[0] + " " + args[1] + " failed");
  }
}

}  // namespace

TlsFileServer::TlsFileServer(std::filesystem::path folder, const std::string& subjectAltName)
    : certificates_(folder / ".certificates") {
  std::filesystem::create_directories(certificates_);
  const std::string key = (certificates_ / "key.pem").string();
  Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
       "-nodes", "-days", "2", "-subj", "/CN=Veyrmoor test", "-addext",
       "subjectAltName=" + subjectAltName, "-keyout", key, "-out", CertificateFile().string()});

  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  try {
    pid_ = Spawn({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                  CertificateFile().string(), "-key", key, "-WWW"},
                 pipe[1], folder);
  } catch (...) {
    ::close(pipe[0]);
    ::close(pipe[1]);
    throw;
  }
  ::close(pipe[1]);
  output_ = pipe[0];

  // "ACCEPT 127.0.0.1:41234" once it listens.
  std::string text;
  char buffer[256];
  constexpr std::string_view kAccept = "ACCEPT 127.0.0.1:";
  for (;;) {
    std::size_t at = text.find(kAccept);
    if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
      port_ = std::stoi(text.substr(at + kAccept.size()));
      return;
    }
    ssize_t received = ::read(output_, buffer, sizeof buffer);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) break;
    text.append(buffer, static_cast<std::size_t>(received));
  }
  Stop();
  throw std::runtime_error("openssl s_server did not start: " + text);
}

TlsFileServer::~TlsFileServer() { Stop(); }

void TlsFileServer::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (output_ >= 0) ::close(output_);
  output_ = -1;
}
