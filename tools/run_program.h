#pragma once
// Runs another program (minisign) as the operator would from the shell: same terminal, same
// environment, so it can ask for a password as usual.
#include <optional>
#include <string>
#include <vector>

namespace tools {

// Waits for it to end. Returns its exit status; throws std::runtime_error naming the program
// when it cannot be started (not installed) or does not end normally. With `input`, the
// program's standard input is a pipe that carries exactly that text and then ends (a key's
// password, so that minisign asks no terminal); without it, the program shares ours.
int RunProgram(const std::vector<std::string>& arguments,
               const std::optional<std::string>& input = std::nullopt);

}  // namespace tools
