#pragma once
// What the support log says of the machine at start: the system, and which registry the
// launcher works with.
#include <string>

namespace platform {

// "Linux 6.1.0-13-amd64 x86_64", "Windows 10.0.19045 (Wine 8.0)".
std::string SystemDescription();

// "Windows registry", "Wine prefix /home/p/.wine", "text store /home/p/.config/...".
std::string RegistryDescription();

}  // namespace platform
