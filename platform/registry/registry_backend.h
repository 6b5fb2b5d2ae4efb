#pragma once
// What a registry needs from the system underneath: the Win32 registry on Windows; elsewhere the
// registry of the game's Wine prefix or a REGEDIT4 text file (platform/wine/wine_prefix.h says
// which). Registry (registry.h) holds the rules the launcher relies on: how text is read, what a
// failure says. A backend only finds, opens, reads and stores.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace platform {

class RegistryBackend {
 public:
  virtual ~RegistryBackend() = default;

  // Paths arrive without a leading backslash; an empty path is the root.
  virtual bool KeyExists(std::string_view path) = 0;
  virtual bool OpenKey(std::string_view path, bool canCreate) = 0;
  virtual void CloseKey() = 0;
  virtual bool HasCurrentKey() const = 0;

  // nullopt when no key is current or the value does not exist; the empty name is the key's
  // default value. Throws RegistryError when the value exists but cannot be read.
  virtual std::optional<RegistryValue> QueryValue(std::string_view name) = 0;

  // False when the value could not be stored, also when no key is current.
  virtual bool SetValue(std::string_view name, std::uint32_t type,
                        std::span<const std::uint8_t> data) = 0;
};

// What a backend gathered in a RegistryWriteBatch.
class RegistryBatchSink {
 public:
  virtual ~RegistryBatchSink() = default;
  // Stores everything gathered and forgets it; throws RegistryError when that fails.
  virtual void Commit() = 0;
};

// The batch of this thread (the outermost one), or null.
RegistryWriteBatch* CurrentRegistryBatch();

// The backend of this system, rooted at `root`.
std::unique_ptr<RegistryBackend> MakeRegistryBackend(RegistryRoot root);

// The messages a registry failure carries. Players quote them to support word for word, so
// they stay the same on every system and backend.
RegistryError InvalidDataTypeError(std::string_view name);
RegistryError GetDataFailedError(std::string_view name);
RegistryError SetDataFailedError(std::string_view name);

#ifndef _WIN32
// Where the text store lives: $VEYRMOOR_REGISTRY, else $XDG_CONFIG_HOME/veyrmoor/registry.reg,
// else ~/.config/veyrmoor/registry.reg. Looked up at each use, so tests can move it.
std::filesystem::path RegistryStorePath();

// The registry of a Wine prefix, written and read through Wine's own tools.
std::unique_ptr<RegistryBackend> MakeWineRegistry(const std::filesystem::path& prefix,
                                                  RegistryRoot root);
#endif

}  // namespace platform
