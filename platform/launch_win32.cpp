// clang-format off
#include <windows.h>  // before shellapi.h, which needs its types
#include <shellapi.h>
// clang-format on

#include "platform/launch.h"

namespace platform {

bool StartProgram(const std::string& file, const std::string& parameters,
                  const std::string& workingFolder) {
  // The shell's default action, hidden: the game opens its own window. A game that cannot be
  // started shows no message from the launcher; the result only tells the window.
  const HINSTANCE result = ShellExecuteA(nullptr, nullptr, file.c_str(), parameters.c_str(),
                                         workingFolder.c_str(), SW_HIDE);
  // ShellExecute's old convention: a value above 32 is success.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace platform
