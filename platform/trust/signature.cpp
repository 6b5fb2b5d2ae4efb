// What a signature says beyond "valid": the text of its trusted comment, read without the
// signature library, so that the rules built on it can be checked anywhere.
#include "platform/trust/signature.h"

#include <chrono>
#include <cstdio>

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

}  // namespace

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

// Pure text, so that the log and the Windows core build name a key without the library.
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
