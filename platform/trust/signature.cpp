// What a signature says beyond "valid" (the text of its trusted comment) and the public keys
// themselves, read without the signature library, so that the rules built on them and the
// launcher's configuration can be checked anywhere.
#include "platform/trust/signature.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/text/whole_number.h"

namespace platform {
namespace {

bool SameFileName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict base64 (the standard alphabet, padding required, nothing else) into exactly `size`
// bytes; nullopt for anything else. Written out rather than taken from the signature library
// so that a key is read in builds without it, such as the launcher's configuration in the
// Windows cross-build.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text, std::size_t size) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint32_t bits = 0;
  int count = 0;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      // Only at the end, at most two.
      if (i + 2 < text.size()) return std::nullopt;
      ++padding;
      continue;
    }
    if (padding > 0) return std::nullopt;
    const int digit = Base64Digit(text[i]);
    if (digit < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
      bits &= (1u << count) - 1;
    }
  }
  // Left-over bits must be zero, or two texts would read as the same key.
  if (bits != 0 || padding > 2 || bytes.size() != size) return std::nullopt;
  return bytes;
}

}  // namespace

std::string KeyIdText(const std::array<std::uint8_t, 8>& keyId) {
  // minisign prints the id as a little-endian number.
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  for (auto byte = keyId.rbegin(); byte != keyId.rend(); ++byte) {
    text += digits[*byte >> 4];
    text += digits[*byte & 0xF];
  }
  // ... without leading zeros, as it writes them ("%llX").
  std::size_t first = text.find_first_not_of('0');
  text.erase(0, first == std::string::npos ? text.size() - 1 : first);
  return text;
}

PublicKey ParsePublicKey(std::string_view text) {
  std::string_view line = Trim(text);
  if (line.starts_with("untrusted comment:")) {
    const auto end = line.find('\n');
    line = end == std::string_view::npos ? std::string_view{} : Trim(line.substr(end + 1));
  }
  const auto bytes = DecodeBase64(line, 2 + 8 + 32);
  if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    throw SignatureError("the update public key is not a minisign public key");
  }
  PublicKey key;
  std::memcpy(key.keyId.data(), bytes->data() + 2, key.keyId.size());
  std::memcpy(key.key.data(), bytes->data() + 10, key.key.size());
  return key;
}

std::optional<PublicKey> PublicKeyFromSetting(std::string_view setting) {
  if (Trim(setting).empty()) return std::nullopt;
  return ParsePublicKey(setting);
}

void ReadTrustedComment(VerifiedSignature& signature) {
  signature.timestamp.reset();
  signature.file.reset();
  std::string_view rest = signature.trustedComment;
  while (!rest.empty()) {
    const auto tab = rest.find('\t');
    const std::string_view field = rest.substr(0, tab);
    rest = tab == std::string_view::npos ? std::string_view{} : rest.substr(tab + 1);
    // The first field of a name counts, as minisign writes each once.
    if (field.starts_with("timestamp:") && !signature.timestamp) {
      signature.timestamp = ReadWholeNumber(field.substr(10));
    } else if (field.starts_with("file:") && !signature.file) {
      signature.file = std::string(field.substr(5));
    }
  }
}

void RequireSignedFile(const VerifiedSignature& signature, std::string_view fileName,
                       std::string_view name) {
  const std::string subject = "the signature of " + std::string(name);
  if (!signature.file) {
    throw SignatureError(subject + " does not name the file it was made for (trusted comment: \"" +
                         signature.trustedComment + "\")");
  }
  if (!SameFileName(*signature.file, fileName)) {
    throw SignatureError(subject + " is the signature of another file (" + *signature.file + ")");
  }
}

std::string SignatureTimeText(std::uint64_t timestamp) {
  // 9999-12-31 23:59:59; a later "time" is shown as the number it is.
  if (timestamp > 253402300799u) return "timestamp " + std::to_string(timestamp);
  using namespace std::chrono;
  const sys_seconds time{seconds{static_cast<std::int64_t>(timestamp)}};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

}  // namespace platform
