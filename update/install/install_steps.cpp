/*
 * Carries out single script steps outside the archives: it replaces a target file as a whole or
 * stores one registry value. The script's text is first turned into a disk path or into typed
 * bytes and then handed to the platform layer. Failures of that layer are caught here and rethrown
 * as InstallFailure with the write code, so a caller has one exception type to handle for them. No
 * state is kept between calls.
 */
#include "update/install/install_steps.h"

#include <bit>
#include <system_error>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/files/durable_file.h"
#include "platform/files/paths.h"
#include "platform/text/display_text.h"
#include "update/install/install_script.h"

namespace update {

namespace {

// Shifts instead of copying memory, so the result does not depend on the machine's byte order: 1
// in 4 bytes is 01 00 00 00. Size must not exceed 8, since a shift by 64 bits is undefined.
std::vector<std::uint8_t> LittleEndian(std::uint64_t value, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

// Serves messages only. One leading backslash is dropped so that "\Software" and "Software" are
// shown alike, with a single backslash after the root.
std::string KeyDisplayName(std::string_view keyPath) {
  std::string name = platform::RegistryRootName(platform::RegistryRoot::LocalMachine);
  if (!keyPath.empty() && keyPath.front() == '\\') keyPath.remove_prefix(1);
  if (!keyPath.empty()) name += "\\" + std::string(keyPath);
  return name;
}

}  // namespace

// Asking for the current folder can throw filesystem_error, which WriteTargetFile turns into an
// InstallFailure.
std::filesystem::path ResolveTargetPath(std::string_view target) {
  std::filesystem::path path = platform::NativePath(target);
  // Without this a bare file name would have no folder to create, and a relative path would
  // need its first folder to exist already; both then fail for no reason the player can fix.
  if (path.is_relative()) path = std::filesystem::current_path() / path;
  return path;
}

void WriteTargetFile(std::string_view target, std::span<const std::uint8_t> bytes) {
  const std::string name(target);
  std::filesystem::path path;
  // Resolving has its own try block because its error is of another type and the target's name has
  // to be put in front of the system's message. The text of a FileError below is passed on
  // unchanged.
  try {
    path = ResolveTargetPath(target);
  } catch (const std::filesystem::filesystem_error& error) {
    throw InstallFailure(kInstallCannotWrite,
                         platform::DisplayTextFromSystem(name) + ": " +
                             platform::DisplayTextFromSystem(error.code().message()));
  }
  try {
    // A new folder's name reaches the disk before the target is put in it.
    platform::MakeFoldersDurably(path.parent_path());
    // A patch may bring a new launcher, news program or library while they run.
    platform::ReplaceFile(path, std::as_bytes(bytes), platform::InUseTarget::kSetAside);
  } catch (const platform::FileError& failure) {
    throw InstallFailure(kInstallCannotWrite, failure.what());
  }
}

std::optional<platform::RegistryValue> ScriptRegistryValue(std::string_view keyPath,
                                                           std::string_view valueName,
                                                           std::string_view type,
                                                           std::string_view data) {
  switch (ReadScriptValueType(type)) {
    case 0: {
      std::vector<std::uint8_t> text(data.begin(), data.end());
      // The terminating NUL is part of the stored data: "abc" takes 4 bytes, and empty data takes
      // one.
      text.push_back(0);
      return platform::RegistryValue{platform::kRegSz, std::move(text)};
    }
    case 1: {
      // Data that does not read as an integer is stored as -1, bytes FF FF FF FF, and does not end
      // the install, unlike an unreadable boolean.
      std::int32_t number = ReadInteger(data).value_or(-1);
      return platform::RegistryValue{platform::kRegDword,
                                     LittleEndian(static_cast<std::uint32_t>(number), 4)};
    }
    case 2: {
      std::optional<bool> flag = ReadBoolean(data);
      if (!flag) {
        throw InstallFailure(kInstallCannotWrite,
                             platform::DisplayTextFromSystem(
                                 KeyDisplayName(keyPath) + ": '" + std::string(valueName) + "': '" +
                                 std::string(data) + "' is not a valid boolean value"));
      }
      return platform::RegistryValue{platform::kRegDword, LittleEndian(*flag ? 1 : 0, 4)};
    }
    case 3: {
      // Stores the double's 8 bytes: 1.0 becomes 00 00 00 00 00 00 F0 3F. Unreadable data counts
      // as 0.0.
      double number = ReadDecimal(data).value_or(0.0);
      return platform::RegistryValue{platform::kRegBinary,
                                     LittleEndian(std::bit_cast<std::uint64_t>(number), 8)};
    }
    // The data's bytes as they stand, with no NUL added, unlike type 0.
    case 4:
      return platform::RegistryValue{platform::kRegBinary,
                                     std::vector<std::uint8_t>(data.begin(), data.end())};
    default:
      return std::nullopt;
  }
}

void WriteScriptRegistryValue(std::string_view keyPath, std::string_view valueName,
                              std::string_view type, std::string_view data) {
  try {
    platform::Registry registry(platform::RegistryRoot::LocalMachine);
    // A key that cannot be opened shows when the value is stored: the store is then refused.
    registry.OpenKey(keyPath, true);
    // Runs after the key is opened, so the key is created even when the type stores nothing or the
    // boolean is refused. That refusal is an InstallFailure already and passes the handler below
    // untouched.
    std::optional<platform::RegistryValue> value =
        ScriptRegistryValue(keyPath, valueName, type, data);
    if (value) registry.WriteValue(valueName, value->type, value->data);
  } catch (const platform::RegistryError& error) {
    throw InstallFailure(
        kInstallCannotWrite,
        platform::DisplayTextFromSystem(KeyDisplayName(keyPath)) + ": " + error.what());
  }
}

}  // namespace update
