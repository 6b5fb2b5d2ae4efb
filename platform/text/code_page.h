#pragma once
// The players' Windows code page. Texts from the update site and from install scripts are
// bytes in it, exactly as the launcher and the game see them on Windows. Where such bytes
// become names or texts on a system that does not use that code page (file names on Linux,
// registry texts in a Wine prefix), they are converted here, the way Windows converts them
// for the ANSI functions, so the game under Wine finds exactly what it would find on Windows.
#include <string>
#include <string_view>

namespace platform {

// The code page is Windows-1251 (Cyrillic), the one the launcher's own Russian texts are in.

// Every byte is one UTF-16 unit, as MultiByteToWideChar gives it (0x98, undefined in 1251,
// becomes U+0098 there too).
std::u16string CodePageToUtf16(std::string_view bytes);
// A unit the code page does not have becomes "?", as WideCharToMultiByte's default character.
std::string Utf16ToCodePage(std::u16string_view text);

std::string CodePageToUtf8(std::string_view bytes);
// False when the text is not UTF-8 or holds a character the code page does not have.
bool Utf8ToCodePage(std::string_view utf8, std::string& bytes);

// True when a and b are the same text ignoring letter case as CompareStringA with
// NORM_IGNORECASE sees it under the players' code page: Latin and Cyrillic letters fold, every
// other byte compares as it is. The same result on every system and in every user locale, so
// one update site gives the same lookups everywhere.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);
// The name with every letter folded the same way: two names are the same ignoring case when
// their folded forms are equal, so folded names can key an index.
std::string FoldedName(std::string_view name);

}  // namespace platform
