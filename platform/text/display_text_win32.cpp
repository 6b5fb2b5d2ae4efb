#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/text/display_text.h"

namespace platform {
namespace {

// The conversion functions take int lengths; a longer text is cut, never anything the
// player would read to the end.
int LengthOf(std::size_t size) {
  return static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max()));
}

std::wstring WideFromAnsi(std::string_view text) {
  if (text.empty()) return {};
  const int length = LengthOf(text.size());
  int size = ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), size);
  return wide;
}

}  // namespace

std::string TextFromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = LengthOf(text.size());
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::string DisplayTextFromSystem(std::string_view systemText) {
  return TextFromWide(WideFromAnsi(systemText));
}

std::string DisplayPath(const std::filesystem::path& path) { return TextFromWide(path.native()); }

std::string SystemErrorText(unsigned long code) {
  // The wide function: the ANSI one would lose every character of the user's language that
  // the ANSI code page lacks. The closing full stop goes too, as the reason ends a longer
  // message or stands inside quotes.
  wchar_t* buffer = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring reason = length > 0 ? std::wstring(buffer, length) : std::wstring();
  ::LocalFree(buffer);
  while (!reason.empty() && (reason.back() == L'\r' || reason.back() == L'\n' ||
                             reason.back() == L' ' || reason.back() == L'.')) {
    reason.pop_back();
  }
  if (reason.empty()) return "error " + std::to_string(code);
  return TextFromWide(reason);
}

}  // namespace platform
