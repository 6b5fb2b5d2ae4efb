#include "platform/text/display_text.h"

namespace platform {

// Linux desktops run in UTF-8 locales, and the system's own texts are already in theirs.
std::string DisplayTextFromSystem(std::string_view systemText) { return std::string(systemText); }

std::string DisplayPath(const std::filesystem::path& path) { return path.native(); }

}  // namespace platform
