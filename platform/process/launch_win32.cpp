// clang-format off
#include <windows.h>  // before shellapi.h, which needs its types
#include <shellapi.h>
// clang-format on

#include <chrono>
#include <memory>
#include <string>

#include "platform/process/launch.h"
#include "platform/text/display_text.h"

namespace platform {
namespace {

std::string SystemMessage(DWORD code) { return SystemErrorText(code); }

// The game's process, by the handle the shell gave back; none when the shell handed the start
// to a program that was already running, and then there is nothing to wait for.
class ShellProgram : public StartedProgram {
 public:
  explicit ShellProgram(HANDLE process) : process_(process) {}
  ~ShellProgram() override {
    if (process_ != nullptr) ::CloseHandle(process_);
  }
  ShellProgram(const ShellProgram&) = delete;
  ShellProgram& operator=(const ShellProgram&) = delete;

  bool Running() override {
    return process_ != nullptr && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
  }

  std::string EndText() override {
    DWORD code = 0;
    if (process_ == nullptr || Running() || !::GetExitCodeProcess(process_, &code)) return {};
    return "exit code " + std::to_string(code);
  }

  bool Ready(std::chrono::milliseconds) override {
    if (!Running()) return false;
    // A program without a window (a console program) fails the wait: it is as ready as it
    // will ever be.
    return ::WaitForInputIdle(process_, 0) != WAIT_TIMEOUT;
  }

 private:
  HANDLE process_;
};

}  // namespace

std::shared_ptr<StartedProgram> StartProgram(const std::string& file, const std::string& parameters,
                                             const std::string& workingFolder) {
  // The shell's default action, hidden: the game opens its own window. The shell shows no box
  // of its own when the start fails; the launcher says why itself.
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = workingFolder.c_str();
  info.nShow = SW_HIDE;
  const BOOL started = ::ShellExecuteExA(&info);
  const DWORD lastError = ::GetLastError();
  if (started) return std::make_shared<ShellProgram>(info.hProcess);
  if (info.hProcess != nullptr) ::CloseHandle(info.hProcess);
  // hInstApp holds the shell's result: up to 11 the system's error codes (file or folder not
  // found, access denied, 0 for out of memory); the shell's own ones above them leave the
  // cause to GetLastError.
  const auto result = reinterpret_cast<INT_PTR>(info.hInstApp);
  std::string reason;
  if (lastError != ERROR_SUCCESS) {
    reason = SystemMessage(lastError);
  } else if (result <= 11) {
    reason = SystemMessage(result == 0 ? ERROR_NOT_ENOUGH_MEMORY : static_cast<DWORD>(result));
  } else {
    reason = "shell error " + std::to_string(result);
  }
  throw LaunchError("Cannot start '" + DisplayTextFromSystem(file) + "': " + reason);
}

}  // namespace platform
