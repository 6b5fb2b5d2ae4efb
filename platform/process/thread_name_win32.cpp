#include <windows.h>

#include <string>

#include "platform/process/thread_name.h"

namespace platform {

void NameCurrentThread(std::string_view name) {
  // SetThreadDescription came with Windows 10 1607; on older systems the thread simply keeps
  // no name.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto setDescription = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (!setDescription) return;
  // The launcher names its threads in plain ASCII.
  const std::wstring wide(name.begin(), name.end());
  setDescription(GetCurrentThread(), wide.c_str());
}

}  // namespace platform
