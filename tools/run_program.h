#pragma once
// Runs another program (minisign) as the operator would from the shell: same terminal, same
// environment, so it can ask for a password as usual.
#include <string>
#include <vector>

namespace tools {

// Waits for it to end. Returns its exit status; throws std::runtime_error naming the program
// when it cannot be started (not installed) or does not end normally.
int RunProgram(const std::vector<std::string>& arguments);

}  // namespace tools
