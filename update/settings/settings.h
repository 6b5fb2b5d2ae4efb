#pragma once
// The two settings the client's installer leaves in the current user's registry: the installed
// version and the client's base folder. Read once at start, the version written back after
// each successful install.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/text/translate.h"

namespace update {

// The launcher's key under HKEY_CURRENT_USER.
inline constexpr char kSettingsKey[] = "Software\\Darrowmere\\Veyrmoor";

// Shown when the key is missing: the installation is broken.
inline constexpr char kClientBrokenMessage[] =
    TR_NOOP("Settings", "Клиент не исправен. Повторная установка может решить проблему");

// Shown by the start-up after the settings could not be loaded, right before the launcher
// closes.
inline constexpr char kSettingsBrokenMessage[] =
    TR_NOOP("Settings",
            "Ошибка при загрузке настроек. Переустановка программы сможет решить эту проблему.\r\n"
            "Приложение будет закрыто");

struct LauncherSettings {
  std::string version;     // "version"
  std::string clientPath;  // "clientpath"
};

// Reads "version" and "clientpath"; nullopt only when the key is missing. A key that cannot be
// opened gives two empty texts; a value of another type than text throws
// platform::RegistryError naming it.
std::optional<LauncherSettings> LoadSettings();

// The player's own speed limit for downloads, in KiB/s (0: none), stored as "downloadlimit"
// (REG_DWORD) in the launcher's key; nullopt when the player never chose one (the operator's
// default then holds), also when the value is of another type or the key cannot be read.
std::optional<std::uint32_t> LoadDownloadLimit();

// Keeps the player's choice. Never creates the key: throws platform::RegistryError naming
// "downloadlimit" when it is gone or cannot be written.
void SaveDownloadLimit(std::uint32_t kibPerSecond);

// Stores version as "version". Never creates the key: when it is gone or cannot be written,
// throws platform::RegistryError naming "version".
void SaveVersion(const std::string& version);

}  // namespace update
