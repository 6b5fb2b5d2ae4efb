#pragma once
// Runs veyrmoor-patch as an operator does, for the tools' tests: its output (stdout and stderr
// together) and exit status; the operator's minisign keys come with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/minisign_posix.h"
#include "support/shell_command_posix.h"

inline ToolRun RunTool(const std::string& arguments) {
  return RunCommand(std::string(VEYRMOOR_BINARY_DIR) + "/tools/veyrmoor-patch " + arguments);
}

// The demo laid out in folder/demo, as an operator has it after signing: a key pair
// folder/operator.{key,pub}, and info.txt and both patches signed with it.
inline void MakeSignedDemo(const std::filesystem::path& folder) {
  const ToolRun demo =
      RunCommand(Quote(std::filesystem::path(VEYRMOOR_SOURCE_DIR) / "demo/make-demo") + " " +
                 Quote(VEYRMOOR_BINARY_DIR) + " " + Quote(folder / "demo"));
  ASSERT_EQ(demo.status, 0) << demo.output;
  MakeMinisignKeys(folder, "operator");
  for (const char* file : {"info.txt", "patch_0_84_0.mpq", "patch_0_85_0.mpq"}) {
    MinisignFile(folder / "operator.key", folder / "demo/site" / file);
  }
}
