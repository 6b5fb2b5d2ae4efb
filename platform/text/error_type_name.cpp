/*
 * Gives a caught exception its fixed display name by testing its dynamic type against the known
 * classes in turn, the first match winning, and finishes message texts for the error box.
 */
#include "platform/text/error_type_name.h"

#include <filesystem>
#include <new>

#include "platform/files/atomic_file.h"
#include "platform/net/http.h"
#include "platform/process/launch.h"
#include "platform/registry/registry.h"
#include "platform/trust/signature.h"

namespace platform {

std::string ErrorTypeName(const std::exception& error) {
  if (const auto* http = dynamic_cast<const HttpError*>(&error)) return http->TypeName();
  if (dynamic_cast<const FileError*>(&error) != nullptr ||
      dynamic_cast<const std::filesystem::filesystem_error*>(&error) != nullptr) {
    return "FileError";
  }
  if (dynamic_cast<const SignatureError*>(&error) != nullptr) return "SignatureError";
  if (dynamic_cast<const RegistryError*>(&error) != nullptr) return "RegistryError";
  if (dynamic_cast<const LaunchError*>(&error) != nullptr) return "LaunchError";
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return "OutOfMemoryError";
  return "Exception";
}

std::string ErrorMessageText(const std::string& message) {
  // A message ending in "." or "!" stays as it is, one ending in a letter gets the stop. Without
  // the unsigned cast, a non-ASCII last byte could be negative and miss it.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

}  // namespace platform
