#pragma once
// Text for the screen is UTF-8 everywhere above the platform layer, on every system. The
// system's own texts (its error messages, its locale's separators, names in the ANSI code
// page on Windows) become UTF-8 here, where they turn into something the player reads; what
// files and the registry store is never converted, so names and values keep their bytes.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// A text in the system's narrow encoding as UTF-8 for the screen: on Windows a text in the
// ANSI code page (a client folder, a name from an install script, a system message); on POSIX
// the bytes as they are.
std::string DisplayTextFromSystem(std::string_view systemText);

// A path as the player reads it in a message: UTF-8 on Windows whatever the ANSI code page,
// the path's own bytes on POSIX.
std::string DisplayPath(const std::filesystem::path& path);

#ifdef _WIN32
// The system's reason for a Win32 error code (GetLastError, a registry function's result) in
// the user's language, as UTF-8 and without the full stop and line break Windows ends it with;
// "error N" when Windows has no text for the code.
std::string SystemErrorText(unsigned long code);

// UTF-16 text of the wide Windows functions as UTF-8.
std::string TextFromWide(std::wstring_view text);
#endif

}  // namespace platform
