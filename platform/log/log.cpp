// The support log's texts: what a line holds, whatever the library that writes it.
#include "platform/log/log.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text/code_page.h"

namespace platform {
namespace {

// Length of the UTF-8 sequence at text[at], or 0 when it is not one (a stray continuation
// byte, a cut sequence, an overlong form, a surrogate, past U+10FFFF).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceAt(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace

std::string LogLineText(std::string_view text) {
  // Names from install scripts and the site are bytes in the players' code page; the log file
  // is UTF-8 throughout, so that any editor shows it.
  const std::string utf8 = IsUtf8(text) ? std::string(text) : CodePageToUtf8(text);
  std::string line;
  line.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c == '\r' || c == '\n') {
      // A box's text has line breaks; in the log it stays one line, breaks shown.
      if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
      line += " | ";
    } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
      line += '?';
    } else {
      line += c;
    }
  }
  return line;
}

std::string AddressForLog(std::string_view address) {
  const std::size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return std::string(address);
  const std::size_t hostStart = scheme + 3;
  std::size_t hostEnd = address.find_first_of("/?#", hostStart);
  if (hostEnd == std::string_view::npos) hostEnd = address.size();
  const std::size_t at = address.substr(0, hostEnd).rfind('@');
  if (at == std::string_view::npos || at < hostStart) return std::string(address);
  return std::string(address.substr(0, hostStart)) + std::string(address.substr(at + 1));
}

LogLevel LogLevelFromEnvironment() {
  const char* setting = std::getenv("VEYRMOOR_LOG");
  const std::string_view value = setting != nullptr ? setting : "";
  if (value == "debug") return LogLevel::Debug;
  if (value == "warning") return LogLevel::Warning;
  if (value == "error") return LogLevel::Error;
  if (value == "off") return LogLevel::Off;
  return LogLevel::Info;
}

}  // namespace platform
