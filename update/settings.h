#pragma once
// The two settings the client's installer leaves in the current user's registry: the installed
// version and the client's base folder. Read once at start, the version written back after
// each successful install.

// The launcher's key under HKEY_CURRENT_USER.
inline constexpr char kSettingsKey[] = "Software\\Darrowmere\\Veyrmoor";

// Shown by LoadSettings when the key is missing: the installation is broken.
inline constexpr char kClientBrokenMessage[] =
    "Клиент не исправен. Повторная установка может решить проблему";

// Shown by the start-up after LoadSettings has failed, right before the launcher closes.
inline constexpr char kSettingsBrokenMessage[] =
    "Ошибка при загрузке настроек. Переустановка программы сможет решить эту проблему.\r\n"
    "Приложение будет закрыто";

// Reads "version" into CurrentVersion and "clientpath" into ClientPath. Returns false, after
// showing kClientBrokenMessage, only when the key is missing. A value of another type than
// text throws platform::RegistryError naming it.
bool LoadSettings();

// Stores CurrentVersion as "version". Never creates the key: when it is gone or cannot be
// written, throws platform::RegistryError naming "version".
void SaveVersion();
