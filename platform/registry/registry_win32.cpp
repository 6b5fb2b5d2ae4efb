// The registry of Windows, through the ANSI functions: names and texts are in the ANSI code
// page like every other text of the launcher.
#include <windows.h>

#include <limits>

#include "platform/registry/registry_backend.h"

namespace platform {
namespace {

// The game client and its installer are 32-bit programs, so on 64-bit Windows their values
// under HKEY_LOCAL_MACHINE\SOFTWARE live in the 32-bit view. A 64-bit launcher asks for that
// view explicitly to read and write the same values; a 32-bit Windows ignores the flag.
constexpr REGSAM kView = KEY_WOW64_32KEY;

// What a test for a key needs: query values, list sub-keys, read the key's security.
constexpr REGSAM kReadAccess = STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;

class Win32Registry final : public RegistryBackend {
 public:
  explicit Win32Registry(RegistryRoot root)
      : root_(root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE) {}
  ~Win32Registry() override { CloseKey(); }
  Win32Registry(const Win32Registry&) = delete;
  Win32Registry& operator=(const Win32Registry&) = delete;

  bool KeyExists(std::string_view path) override {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(root_, std::string(path).c_str(), 0, kReadAccess | kView, &key) !=
        ERROR_SUCCESS) {
      return false;
    }
    ::RegCloseKey(key);
    return true;
  }

  // Always with full access: a key that only opens for reading is no current key at all, so
  // its values read as empty text and a write to it fails naming the value.
  bool OpenKey(std::string_view path, bool canCreate) override {
    CloseKey();
    const std::string name(path);
    HKEY key = nullptr;
    LONG result;
    if (canCreate) {
      DWORD disposition = 0;
      result = ::RegCreateKeyExA(root_, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS | kView, nullptr, &key, &disposition);
    } else {
      result = ::RegOpenKeyExA(root_, name.c_str(), 0, KEY_ALL_ACCESS | kView, &key);
    }
    if (result != ERROR_SUCCESS) return false;
    current_ = key;
    return true;
  }

  void CloseKey() override {
    if (current_ != nullptr) {
      ::RegCloseKey(current_);
      current_ = nullptr;
    }
  }

  bool HasCurrentKey() const override { return current_ != nullptr; }

  std::optional<RegistryValue> QueryValue(std::string_view name) override {
    if (current_ == nullptr) return std::nullopt;
    const std::string valueName(name);
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (::RegQueryValueExA(current_, valueName.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    RegistryValue value{type, std::vector<std::uint8_t>(size)};
    if (size == 0) return value;
    // The ANSI function may announce more room than the converted text needs; the second
    // call says how much it really wrote.
    DWORD written = size;
    if (::RegQueryValueExA(current_, valueName.c_str(), nullptr, &type, value.data.data(),
                           &written) != ERROR_SUCCESS) {
      throw GetDataFailedError(name);
    }
    value.type = type;
    value.data.resize(written);
    return value;
  }

  bool SetValue(std::string_view name, std::uint32_t type,
                std::span<const std::uint8_t> data) override {
    if (current_ == nullptr || data.size() > std::numeric_limits<DWORD>::max()) return false;
    const std::string valueName(name);
    return ::RegSetValueExA(current_, valueName.c_str(), 0, type,
                            data.empty() ? nullptr : data.data(),
                            static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
  }

 private:
  HKEY root_;
  HKEY current_ = nullptr;
};

}  // namespace

std::unique_ptr<RegistryBackend> MakeRegistryBackend(RegistryRoot root) {
  return std::make_unique<Win32Registry>(root);
}

}  // namespace platform
