#pragma once
// The name of a failure's type, as the player sees it after "Type: " or "Class: ".
#include <exception>
#include <string>

namespace platform {

// Each kind of failure the launcher knows has a fixed name: the HTTP client's own
// ("HttpStatusError", "HttpNetworkError", "HttpAbortedError"), "FileError" for every failure of
// the file layer, "SignatureError", "RegistryError", "OutOfMemoryError"; any other failure is an
// "Exception". The names stay the same whatever the compiler calls the classes, so a support
// request means the same from every build.
std::string ErrorTypeName(const std::exception& error);

}  // namespace platform
