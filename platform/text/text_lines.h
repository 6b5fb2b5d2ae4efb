#pragma once
// Cuts text into lines the way both the server information and the install scripts are read:
// the text ends at the first NUL; CR LF, a single LF and a single CR each end a line (so LF CR
// ends a line and then an empty one); a line end at the very end adds no empty line; nothing
// is trimmed.
#include <string>
#include <string_view>
#include <vector>

std::vector<std::string> SplitTextLines(std::string_view text);
