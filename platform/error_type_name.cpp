/*
 * Turns an exception into the short type name shown to the player: HTTP and file failures are
 * recognised by dynamic_cast first, and the rest fall back to their run-time class name, demangled
 * and stripped of namespaces.
 */
#include "platform/error_type_name.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <typeinfo>
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif

#include "platform/atomic_file.h"
#include "platform/http.h"

namespace platform {
namespace {

std::string ReadableClassName(const std::type_info& type) {
  std::string name = type.name();
#if __has_include(<cxxabi.h>)
  int status = 0;
  // The demangler allocates its result with malloc, so std::free must release it; on failure the
  // raw name is kept.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  if (status == 0 && demangled) name = demangled.get();
#endif
  // MSVC's names read "class platform::FileError".
  for (std::string_view keyword : {"class ", "struct "}) {
    if (name.starts_with(keyword)) name.erase(0, keyword.size());
  }
  // Namespaces say nothing to a player; a template's arguments would be cut wrongly.
  if (name.find('<') == std::string::npos) {
    // In "platform::FileError" the last "::" is at 8, so 10 characters go and "FileError" remains.
    if (std::size_t colons = name.rfind("::"); colons != std::string::npos) {
      name.erase(0, colons + 2);
    }
  }
  return name;
}

}  // namespace

std::string ErrorTypeName(const std::exception& error) {
  if (const auto* http = dynamic_cast<const HttpError*>(&error)) return http->TypeName();
  if (dynamic_cast<const FileError*>(&error) != nullptr ||
      dynamic_cast<const std::filesystem::filesystem_error*>(&error) != nullptr) {
    return "FileError";
  }
  // Through the reference, typeid yields the thrown object's own class, not std::exception.
  return ReadableClassName(typeid(error));
}

}  // namespace platform
