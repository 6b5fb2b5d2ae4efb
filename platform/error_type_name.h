#pragma once
// The name of a failure's type, as the player sees it after "Type: " or "Class: ".
#include <exception>
#include <string>

namespace platform {

// The HTTP client names its own failures; every failure of the file layer is a "FileError";
// any other error shows its C++ class name without namespaces ("SignatureError",
// "bad_alloc"), which still means something in a support request.
std::string ErrorTypeName(const std::exception& error);

}  // namespace platform
