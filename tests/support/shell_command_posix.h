#pragma once
// Runs a shell command line for a test, as a person at a terminal would: its output (stdout
// and stderr together) and exit status.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

struct ToolRun {
  int status;
  std::string output;
};

// The path in single quotes, for a shell command line (the tests' paths hold no quote).
inline std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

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
