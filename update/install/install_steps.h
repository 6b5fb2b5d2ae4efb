#pragma once
// The install worker's steps that touch the disk and the registry, apart from the archives:
// writing a "[file]" target and writing a "[reg]" value. A step that fails throws
// InstallFailure with the code and detail the window is told.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace update {

// The codes of WM_INSTALL_ERROR.
enum InstallErrorCode : int {
  kInstallPatchMissing = 1,    // PatchFile is not on disk
  kInstallPatchNotOpened = 2,  // PatchFile is not an archive that opens
  kInstallCannotOpen = 3,      // a file in the patch, or a target archive, does not open
  kInstallCannotRead = 4,      // a file in the patch cannot be read
  kInstallCannotWrite = 5,     // a target file, folder, archive or registry value was not written
  kInstallSignatureRejected = 6,  // PatchFile does not verify against the update key
  // Memory ran out while a file of the patch was held: told as a failed write, the nearest of
  // the codes the status label explains, with a detail that says what really happened.
  kInstallOutOfMemory = kInstallCannotWrite,
};

// A failure that ends the run with WM_INSTALL_ERROR: the code and the detail that travels with
// it (what the window shows after the code's explanation).
class InstallFailure : public std::runtime_error {
 public:
  InstallFailure(int code, const std::string& detail) : std::runtime_error(detail), code_(code) {}
  int Code() const { return code_; }
  std::string Detail() const { return what(); }

 private:
  int code_;
};

// The disk path of a "[file]" target written in the launcher's form. A relative target, also one
// without any folder part, lies under the current folder.
std::filesystem::path ResolveTargetPath(std::string_view target);

// Writes bytes as the whole new content of target, creating every missing folder above it.
// The old file stays as it was until the new one is complete. A target a running program holds
// is renamed aside to "<name>.veyrmoor-old-<n>" (AtomicFileWriter::Commit) and removed at a later
// start. Throws InstallFailure (code 5) naming the target and the system's reason.
void WriteTargetFile(std::string_view target, std::span<const std::uint8_t> bytes);

// The registry value a "[reg]" line of this type and data stores; nullopt for a type that
// stores nothing. Throws InstallFailure (code 5) for type-2 data that is not a boolean;
// keyPath and valueName only name the value in that message.
std::optional<platform::RegistryValue> ScriptRegistryValue(std::string_view keyPath,
                                                           std::string_view valueName,
                                                           std::string_view type,
                                                           std::string_view data);

// Carries out one "[reg]" line's fields under HKEY_LOCAL_MACHINE: creates the key with its
// missing parents, then stores the value. Throws InstallFailure (code 5) when the key or the
// value is refused.
void WriteScriptRegistryValue(std::string_view keyPath, std::string_view valueName,
                              std::string_view type, std::string_view data);

}  // namespace update
