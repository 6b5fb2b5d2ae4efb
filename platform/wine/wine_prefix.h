#pragma once
// Linux players run the game, a Windows program, under Wine. Its installer writes the
// launcher's settings into the registry of a Wine prefix, the game reads the values patches
// write from that registry, and the paths in the settings and in install scripts are Windows
// paths inside that prefix. Which registry the launcher uses is decided once, at start:
//   VEYRMOOR_REGISTRY set                        the launcher's own text store (tests, demos)
//   $WINEPREFIX, else ~/.wine, holds the key     that prefix's registry, paths mapped through it
//     HKEY_CURRENT_USER\Software\Darrowmere\Veyrmoor
//   otherwise                                    the text store at its default path
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The settings key whose presence marks the game's prefix.
inline constexpr std::string_view kGameSettingsKey = "Software\\Darrowmere\\Veyrmoor";

// $WINEPREFIX when set, else ~/.wine: the prefix Wine itself would use.
std::filesystem::path DefaultWinePrefix();

// The rule above, evaluated now: the prefix whose registry to use, or nullopt for the text
// store. Reads the prefix's user.reg; asks Wine only when a Wine server is running in the
// prefix, since only then can the file be behind.
std::optional<std::filesystem::path> ChooseRegistryBackend();

// The choice the launcher runs with: made by the first call (the first registry use at
// start), kept for the whole run.
const std::optional<std::filesystem::path>& ClientWinePrefix();

// The Wine loader to run: $WINE when set (as winetricks reads it), else "wine" or "wine64"
// on the PATH. nullopt when there is none.
std::optional<std::filesystem::path> FindWine();

// True when a Wine server is running for the prefix.
bool WineServerRunning(const std::filesystem::path& prefix);

// Runs Wine in the prefix with the arguments and waits for it; its output is discarded.
// The exit status, or -1 when Wine could not be run at all.
int RunWine(const std::filesystem::path& prefix, const std::vector<std::string>& arguments);

// Where a Windows path (drive letter, backslashes or slashes, in the players' code page) lies
// on this system: the drive through the prefix's dosdevices (c: usually drive_c, z: the root),
// every name converted to UTF-8 and matched ignoring case against what exists, as Wine
// matches it, so the game and the launcher name the same file.
std::filesystem::path PathInPrefix(const std::filesystem::path& prefix, std::string_view path);

// The Windows path under which a program in the prefix sees a file of this system, through
// the drive whose folder holds it; nullopt when no drive does.
std::optional<std::string> WindowsPathOf(const std::filesystem::path& prefix,
                                         const std::filesystem::path& file);

}  // namespace platform
