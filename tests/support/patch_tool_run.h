#pragma once
// Runs veyrmoor-patch as an operator does, for the tools' tests: its output (stdout and stderr
// together) and exit status; the operator's minisign keys come with it.
#include <string>

#include "support/minisign_posix.h"
#include "support/shell_command_posix.h"

inline ToolRun RunTool(const std::string& arguments) {
  return RunCommand(std::string(VEYRMOOR_BINARY_DIR) + "/tools/veyrmoor-patch " + arguments);
}
