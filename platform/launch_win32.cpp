// clang-format off
#include <windows.h>  // before shellapi.h, which needs its types
#include <shellapi.h>
// clang-format on

#include "platform/launch.h"

namespace platform {

void StartProgram(const std::string& file, const std::string& parameters,
                  const std::string& workingFolder) {
  // The shell's default action, hidden: the game opens its own window. The result is not
  // looked at; a game that cannot be started shows no message from the launcher.
  ShellExecuteA(nullptr, nullptr, file.c_str(), parameters.c_str(), workingFolder.c_str(), SW_HIDE);
}

}  // namespace platform
