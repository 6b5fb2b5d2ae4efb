#pragma once
// What a click on the status label tells the player about the last install error: a text per
// code, followed for a failure by the worker's detail (a file or archive name) in quotes.
#include <cstdint>
#include <string>

namespace update {

// Codes 0 to 6; any other code has no explanation and gives an empty text.
std::string InstallErrorExplanation(std::int32_t code, const std::string& detail);

}  // namespace update
