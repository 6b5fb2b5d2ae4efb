// The type name the player reads after "Type: " / "Class: " is fixed per kind of failure,
// whatever the compiler calls the class.
#include "platform/text/error_type_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/files/atomic_file.h"
#include "platform/net/http.h"
#include "platform/process/launch.h"
#include "platform/registry/registry.h"
#include "platform/trust/signature.h"

namespace {

// A failure of the launcher's own that the mapping has never heard of.
class UnlistedError : public std::runtime_error {
 public:
  UnlistedError() : std::runtime_error("unlisted") {}
};

// A file error a layer above passes on in a class of its own.
class NarrowerFileError : public platform::FileError {
 public:
  NarrowerFileError() : platform::FileError("narrower") {}
};

TEST(ErrorTypeName, EachKnownFailureHasItsFixedName) {
  const struct {
    std::string expected;
    std::function<void()> fail;
  } cases[] = {
      {"HttpStatusError",
       [] { throw platform::HttpError(platform::HttpErrorTypes::kStatus, "HTTP/1.1 404"); }},
      {"HttpNetworkError",
       [] { throw platform::HttpError(platform::HttpErrorTypes::kNetwork, "refused"); }},
      {"HttpAbortedError",
       [] { throw platform::HttpError(platform::HttpErrorTypes::kAborted, "aborted"); }},
      {"FileError", [] { throw platform::FileError("Cannot write 'x': disk full"); }},
      {"FileError", [] { throw NarrowerFileError(); }},
      {"FileError",
       [] {
         throw std::filesystem::filesystem_error(
             "cannot create", std::make_error_code(std::errc::permission_denied));
       }},
      {"SignatureError", [] { throw platform::SignatureError("the signature is missing"); }},
      {"RegistryError", [] { throw platform::RegistryError("Failed to set data for 'version'"); }},
      {"LaunchError", [] { throw platform::LaunchError("Cannot start 'launcher.exe'"); }},
      {"OutOfMemoryError", [] { throw std::bad_alloc(); }},
      {"Exception", [] { throw UnlistedError(); }},
      {"Exception", [] { throw std::runtime_error("anything"); }},
      {"Exception", [] { throw std::logic_error("anything"); }},
  };
  for (const auto& c : cases) {
    try {
      c.fail();
    } catch (const std::exception& error) {
      EXPECT_EQ(platform::ErrorTypeName(error), c.expected) << error.what();
    }
  }
}

}  // namespace
