#pragma once
// Names the calling thread for the system, so that a debugger, `top -H` or a crash report
// says which worker is which. Linux keeps 15 bytes of a name; longer names are cut there.
#include <string_view>

namespace platform {

void NameCurrentThread(std::string_view name);

}  // namespace platform
