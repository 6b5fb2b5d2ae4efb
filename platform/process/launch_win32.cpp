// clang-format off
#include <windows.h>  // before shellapi.h, which needs its types
#include <shellapi.h>
// clang-format on

#include <string>

#include "platform/process/launch.h"
#include "platform/text/display_text.h"

namespace platform {
namespace {

std::string SystemMessage(DWORD code) { return SystemErrorText(code); }

}  // namespace

void StartProgram(const std::string& file, const std::string& parameters,
                  const std::string& workingFolder) {
  // The shell's default action, hidden: the game opens its own window.
  const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteA(
      nullptr, nullptr, file.c_str(), parameters.c_str(), workingFolder.c_str(), SW_HIDE));
  if (result > 32) return;
  // Results up to 11 are the system's error codes (file or folder not found, access denied,
  // 0 for out of memory); the shell's own ones above them leave the cause to GetLastError.
  const DWORD lastError = ::GetLastError();
  std::string reason;
  if (result <= 11) {
    reason = SystemMessage(result == 0 ? ERROR_NOT_ENOUGH_MEMORY : static_cast<DWORD>(result));
  } else if (lastError != ERROR_SUCCESS) {
    reason = SystemMessage(lastError);
  } else {
    reason = "shell error " + std::to_string(result);
  }
  throw LaunchError("Cannot start '" + DisplayTextFromSystem(file) + "': " + reason);
}

}  // namespace platform
