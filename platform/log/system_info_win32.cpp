#include <windows.h>

#include "platform/log/system_info.h"

namespace platform {
namespace {

// GetProcAddress gives a generic function pointer; going through void(*)() says the cast to
// the function's real type is meant.
template <typename Function>
Function Lookup(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

std::string SystemDescription() {
  // GetVersionEx reports what the program's manifest allows it to see; RtlGetVersion the truth.
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  std::string text = "Windows";
  if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
    auto getVersion = Lookup<RtlGetVersionFunction>(ntdll, "RtlGetVersion");
    if (getVersion != nullptr && getVersion(&info) == 0) {
      text += " " + std::to_string(info.dwMajorVersion) + "." +
              std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber);
    }
    // Under Wine a support reply needs to know it is not Windows itself.
    using WineVersionFunction = const char*(__cdecl*)();
    auto wineVersion = Lookup<WineVersionFunction>(ntdll, "wine_get_version");
    if (wineVersion != nullptr) text += std::string(" (Wine ") + wineVersion() + ")";
  }
  return text;
}

std::string RegistryDescription() { return "Windows registry"; }

}  // namespace platform
