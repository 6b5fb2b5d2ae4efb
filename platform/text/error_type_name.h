#pragma once
// How a failure reads to the player: its type's name, as seen after "Type: " or "Class: ",
// and its message in the general error box.
#include <exception>
#include <string>

namespace platform {

// Each kind of failure the launcher knows has a fixed name: the HTTP client's own
// ("HttpStatusError", "HttpNetworkError", "HttpAbortedError"), "FileError" for every failure of
// the file layer, "SignatureError", "RegistryError", "OutOfMemoryError"; any other failure is an
// "Exception". The names stay the same whatever the compiler calls the classes, so a support
// request means the same from every build.
std::string ErrorTypeName(const std::exception& error);

// The general error box's text for a failure's message: the message, with a full stop added
// when its last character sorts after ".".
std::string ErrorMessageText(const std::string& message);

}  // namespace platform
