#pragma once
// The registry as the launcher uses it: a registry object rooted at one hive, with at most
// one current key, released together with the object. On Windows it is the Win32 registry;
// elsewhere the registry of the game's Wine prefix or a REGEDIT4 text file, as
// platform/wine/wine_prefix.h decides.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

// Value types, numbered as Windows numbers them, so the text store and the Win32 API agree.
enum RegistryType : std::uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiSz = 7,
  kRegQword = 11,
};

struct RegistryValue {
  std::uint32_t type = kRegNone;
  std::vector<std::uint8_t> data;
  bool operator==(const RegistryValue&) const = default;
};

// A failed registry operation. Reads and writes of a value name that value in the message.
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RegistryBackend;

class Registry {
 public:
  explicit Registry(RegistryRoot root);
  ~Registry();  // closes the current key
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // True when the key can be opened for reading; it is closed again at once.
  bool KeyExists(std::string_view path);

  // Opens the key with full access and makes it the current key. Without canCreate a missing
  // key stays missing; with it the key and every missing parent are created. On failure
  // returns false and leaves no key current. Sub-keys are separated by backslashes; one
  // leading backslash is dropped; an empty path is the root itself.
  bool OpenKey(std::string_view path, bool canCreate);
  void CloseKey();
  bool HasCurrentKey() const;

  // The value's type and bytes; nullopt when no key is current or the value does not exist.
  std::optional<RegistryValue> QueryValue(std::string_view name);

  // Reads a text value: empty when the value is missing, no key is current or its size is 0;
  // REG_SZ and REG_EXPAND_SZ give the bytes before the first NUL, unexpanded; any other type
  // throws RegistryError naming the value.
  std::string ReadString(std::string_view name);

  // Stores text as REG_SZ: its bytes and one NUL. Throws RegistryError naming the value
  // when the store fails, also when no key is current.
  void WriteString(std::string_view name, std::string_view text);

  // Stores raw bytes under any type. Throws RegistryError naming the value on failure.
  void WriteValue(std::string_view name, std::uint32_t type, std::span<const std::uint8_t> data);

 private:
  std::unique_ptr<RegistryBackend> backend_;
};

class RegistryBatchSink;

// Gathers the values the Registry objects of this thread store while it lives, where storing
// each one costs much: in a Wine prefix every store starts Wine, a second or more, so a patch's
// values go in with one start instead of one each. They are stored at Commit, before anything
// of the registry is read again, and when the batch ends. The Win32 registry and the text store
// store at once, as without a batch. An inner batch leaves its values to the outer one.
class RegistryWriteBatch {
 public:
  RegistryWriteBatch();
  ~RegistryWriteBatch();  // stores what is left; a failure then is not reported
  RegistryWriteBatch(const RegistryWriteBatch&) = delete;
  RegistryWriteBatch& operator=(const RegistryWriteBatch&) = delete;

  // Stores what was gathered. Throws RegistryError naming the first value when the store fails.
  void Commit();

  // For the backends: what they gathered, made by the first one that stores something.
  RegistryBatchSink* Sink() const { return sink_.get(); }
  void SetSink(std::unique_ptr<RegistryBatchSink> sink);

 private:
  RegistryWriteBatch* outer_;
  std::unique_ptr<RegistryBatchSink> sink_;
};

// Full name of a key in messages and in the text store, e.g. "HKEY_CURRENT_USER\Software\X".
std::string RegistryRootName(RegistryRoot root);

}  // namespace platform
