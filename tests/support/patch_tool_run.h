#pragma once
// Runs veyrmoor-patch as an operator does, for the tools' tests: its output (stdout and stderr
// together) and exit status; and minisign keys and signatures made with the real minisign.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

struct ToolRun {
  int status;
  std::string output;
};

inline std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Runs a shell command line; `input` is fed to its standard input (a password).
inline ToolRun RunCommand(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string output;
  std::array<char, 4096> buffer;
  std::size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    output.append(buffer.data(), got);
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

inline ToolRun RunTool(const std::string& arguments) {
  return RunCommand(std::string(VEYRMOOR_BINARY_DIR) + "/tools/veyrmoor-patch " + arguments);
}

// A minisign key pair in folder: name.key and name.pub. With a password the secret key is
// encrypted and every signing reads the password from standard input.
inline void MakeMinisignKeys(const std::filesystem::path& folder, const std::string& name,
                             const std::string& password = {}) {
  std::string keys =
      "-p " + Quote(folder / (name + ".pub")) + " -s " + Quote(folder / (name + ".key"));
  ToolRun made = password.empty() ? RunCommand("minisign -G -W " + keys)
                                  : RunCommand("printf '%s\\n%s\\n' '" + password + "' '" +
                                               password + "' | minisign -G " + keys);
  if (made.status != 0) throw std::runtime_error("minisign -G failed: " + made.output);
}

// Signs file beside itself (file.minisig). An empty trustedComment keeps minisign's default.
inline void MinisignFile(const std::filesystem::path& key, const std::filesystem::path& file,
                         const std::string& trustedComment = {}) {
  std::filesystem::remove(std::filesystem::path(file) += ".minisig");
  std::string command = "minisign -S -s " + Quote(key) + " -m " + Quote(file);
  if (!trustedComment.empty()) command += " -t " + Quote(trustedComment);
  ToolRun signed_ = RunCommand(command + " </dev/null");
  if (signed_.status != 0) throw std::runtime_error("minisign -S failed: " + signed_.output);
}
