/*
 * Converts text between Windows-1251 bytes, UTF-16 units and UTF-8, and compares or folds names
 * without regard to letter case. The conversions run character by character through one pair of
 * mappings, ToUnicode and FromUnicode, which must stay inverse to each other. The fold table is
 * built from the same pair with UpperCase between them, so comparison and folding work on single
 * bytes and never change a text's length.
 */
#include "platform/text/code_page.h"

#include <array>
#include <cstdint>

namespace platform {
namespace {

// Windows-1251, bytes 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F in order.
constexpr std::array<char16_t, 64> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  //
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  //
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  //
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  //
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  //
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

char16_t ToUnicode(unsigned char byte) {
  if (byte < 0x80) return byte;
  if (byte < 0xC0) return kUpperHalf[byte - 0x80];
  // Byte 0xE0 gives 0x0410 + 0x20 = U+0430; FromUnicode takes the same step backwards.
  return static_cast<char16_t>(0x0410 + (byte - 0xC0));
}

// -1 when the code page has no byte for the unit.
int FromUnicode(char16_t unit) {
  if (unit < 0x80) return unit;
  if (unit >= 0x0410 && unit <= 0x044F) return 0xC0 + (unit - 0x0410);
  // The rest of the upper half has no order to compute from, so the table is searched: U+0451
  // stands at index 56 and gives 0x80 + 56 = 0xB8.
  for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
    if (kUpperHalf[i] == unit) return static_cast<int>(0x80 + i);
  }
  return -1;
}

// Upper case of the letters the code page has: Latin, Russian, and the Cyrillic letters of
// its other languages (U+0450 to U+045F, ґ).
char16_t UpperCase(char16_t unit) {
  if (unit >= u'a' && unit <= u'z') return static_cast<char16_t>(unit - 0x20);
  if (unit >= 0x0430 && unit <= 0x044F) return static_cast<char16_t>(unit - 0x20);
  // These capitals lie 0x50 lower, not 0x20 as in the two ranges above: U+0451 becomes U+0401.
  if (unit >= 0x0450 && unit <= 0x045F) return static_cast<char16_t>(unit - 0x50);
  if (unit == 0x0491) return 0x0490;
  return unit;
}

const std::array<unsigned char, 256>& FoldTable() {
  // Built on the first call and constant from then on; the language makes that first
  // initialisation safe between threads.
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> folded{};
    for (int byte = 0; byte < 256; ++byte) {
      int upper = FromUnicode(UpperCase(ToUnicode(static_cast<unsigned char>(byte))));
      // Byte 0xB8 goes to U+0451, then U+0401, then 0xA8. A capital without a byte in the code
      // page would leave the byte as it is.
      folded[byte] = static_cast<unsigned char>(upper < 0 ? byte : upper);
    }
    return folded;
  }();
  return table;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Three bytes are enough, as the callers' characters come from ToUnicode and fit 16 bits:
    // U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::u16string CodePageToUtf16(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (char c : bytes) text += ToUnicode(static_cast<unsigned char>(c));
  return text;
}

std::string Utf16ToCodePage(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (char16_t unit : text) {
    int byte = FromUnicode(unit);
    bytes += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return bytes;
}

std::string CodePageToUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) AppendUtf8(text, ToUnicode(static_cast<unsigned char>(c)));
  return text;
}

bool Utf8ToCodePage(std::string_view utf8, std::string& bytes) {
  // Cleared first, so utf8 must not view this same string. After a false return it holds the
  // characters converted before the bad one.
  bytes.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 0;
    if (length == 0 || i + length > utf8.size()) return false;  // also every 4-byte character
    char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : (lead & 0x0F);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    // The cast loses nothing: a three-byte sequence carries 4 + 6 + 6 = 16 bits.
    int byte = FromUnicode(static_cast<char16_t>(c));
    // The length tests turn away overlong forms: C1 81 decodes to U+0041, which has a one-byte
    // form.
    if (byte < 0 || (length == 2 && c < 0x80) || (length == 3 && c < 0x800)) return false;
    bytes += static_cast<char>(byte);
    i += length;
  }
  return true;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const std::array<unsigned char, 256>& fold = FoldTable();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold[static_cast<unsigned char>(a[i])] != fold[static_cast<unsigned char>(b[i])]) {
      return false;
    }
  }
  return true;
}

std::string FoldedName(std::string_view name) {
  const std::array<unsigned char, 256>& fold = FoldTable();
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(fold[static_cast<unsigned char>(c)]);
  return folded;
}

}  // namespace platform
