/*
 * Finds the launcher's own file through the Windows API, compares other paths with it and starts
 * it again. The path is worked out once, in a static set on first use, and both other functions
 * read it there. When it is empty, the comparison answers false and the restart throws.
 */
#include <windows.h>

#include <string>
#include <system_error>

#include "platform/process/launch.h"
#include "platform/process/own_program.h"
#include "platform/text/display_text.h"

namespace platform {

const std::filesystem::path& OwnProgramPath() {
  static const std::filesystem::path path = [] {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length =
          ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
      if (length == 0) return std::filesystem::path();
      // A cut name reports the full buffer size, so only a smaller length proves the path whole;
      // 260 characters grow to 520, then 1040.
      if (length < name.size()) {
        name.resize(length);
        return std::filesystem::path(name);
      }
      name.resize(name.size() * 2);  // cut short: a long path
    }
  }();
  return path;
}

bool IsOwnProgram(const std::filesystem::path& file) {
  const std::filesystem::path& own = OwnProgramPath();
  if (own.empty()) return false;
  std::error_code error;
  const std::wstring a = std::filesystem::absolute(file, error).lexically_normal().native();
  if (error) return false;
  const std::wstring b = own.lexically_normal().native();
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace platform

namespace platform {

void StartOwnProgramAgain() {
  const std::filesystem::path& program = OwnProgramPath();
  if (program.empty()) throw LaunchError("Cannot start the launcher: its own file is unknown");
  // The quotes keep a path with spaces one argument; the string is a local copy because
  // CreateProcessW may write into it.
  std::wstring commandLine = L"\"" + program.native() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // No handles inherited, the environment and current folder of this process.
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
    const DWORD error = ::GetLastError();
    throw LaunchError("Cannot start '" + DisplayPath(program) + "': " + SystemErrorText(error));
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
}

}  // namespace platform
