#pragma once
// The texts through which the launcher and a Wine prefix's registry meet, apart from running
// Wine itself (platform/wine/registry_wine_posix.cpp does that):
//   - the file handed to `reg import`: "Windows Registry Editor Version 5.00", UTF-16, every
//     value in its hex form, so nothing is left to `reg`'s reading of quoted text;
//   - the file `reg export` writes back: the same format, text values quoted;
//   - the prefix's own user.reg / system.reg ("WINE REGISTRY Version 2"), which Wine's server
//     saves: keys relative to the hive with "\\" doubled, text with C escapes and \x escapes.
// Both registry files come from outside the launcher (any program in the prefix may have
// written the values), so their readers refuse what they cannot read with a RegistryError that
// names the file and line, and never read past what they were given.
// Values are held as the ANSI registry functions give them: text in the players' code page
// with its final NUL, everything else byte for byte.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"

namespace platform {

// A key's values in the order the file lists them; the empty name is the default value.
using WineRegistryValues = std::vector<std::pair<std::string, RegistryValue>>;

// The first line of a file for `reg import`, byte order mark included.
inline constexpr std::u16string_view kWineImportHeader =
    u"\uFEFFWindows Registry Editor Version 5.00\r\n";

// One section of a `reg import` file: the key (full path, hive first, players' code page), and
// when `value` is given, that value stored under `name` in it. The name and key must be valid
// for the registry (RegeditDocument::IsValidValueName / IsValidKeyPath): a line break in one
// would end its line.
std::u16string WineImportSection(std::string_view key, const std::optional<std::string>& name,
                                 const RegistryValue* value);

// A UTF-16 text as the little-endian bytes of its file, and back: the file's byte order mark is
// dropped, a last odd byte ignored.
std::string Utf16FileBytes(std::u16string_view text);
std::u16string Utf16FileText(std::string_view bytes);

// The values of the first key of a file `reg export` wrote (its sub-keys are left out);
// nullopt when the file names no key at all. `origin` names the file in errors.
std::optional<WineRegistryValues> ParseWineExport(std::u16string_view text,
                                                  const std::string& origin);

// The values of `key` (relative to the hive, players' code page, any letter case) in the text
// of a registry file Wine saved; nullopt when neither the key nor a sub-key of it is there.
// `origin` names the file in errors.
std::optional<WineRegistryValues> ParseWineRegistryFile(std::string_view text, std::string_view key,
                                                        const std::string& origin);

}  // namespace platform
