/*
 * Reads the whole file into memory and walks its chunks once, from the signature to IEND, then
 * judges the image data as one piece. The header chunk sets the size, the bits per pixel and the
 * interlacing, while the data chunks are gathered into one buffer. From the header's numbers
 * DecodedSize works out how many bytes the rows must take, and zlib has to produce exactly that
 * many. A check that fails leaves through Refuse, so a PngInfo is returned only once the last
 * check has passed.
 */
#include <zlib.h>

#include <array>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "tools/png_check.h"
#include "tools/read_file.h"

namespace tools {

namespace {

constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
// A skin picture is a few hundred KiB at most; this keeps a hostile file from costing more.
constexpr std::uint64_t kLargestDecoded = 256ull * 1024 * 1024;

[[noreturn]] void Refuse(const std::string& why) { throw std::runtime_error(why); }

std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  // The casts matter where char is signed: 0x89 would widen to 0xFFFFFF89 and its set bits would
  // spill over the other bytes. The bytes 00 00 01 2C give 300. Nothing is checked here, so the
  // caller must know that four bytes lie at this place.
  return (std::uint32_t(static_cast<unsigned char>(bytes[at])) << 24) |
         (std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 16) |
         (std::uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 8) |
         std::uint32_t(static_cast<unsigned char>(bytes[at + 3]));
}

// Bits per pixel for a colour type and bit depth; 0 when the pair is not allowed.
unsigned BitsPerPixel(unsigned colourType, unsigned depth) {
  switch (colourType) {
    case 0:  // grey
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 ? depth : 0;
    case 3:  // palette
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 ? depth : 0;
    case 2:  // RGB
      return depth == 8 || depth == 16 ? 3 * depth : 0;
    case 4:  // grey and alpha
      return depth == 8 || depth == 16 ? 2 * depth : 0;
    case 6:  // RGBA
      return depth == 8 || depth == 16 ? 4 * depth : 0;
    default:
      return 0;
  }
}

// The bytes of the filtered rows: per row one filter byte and the row's packed pixels; an
// interlaced picture has seven smaller passes.
std::uint64_t DecodedSize(std::uint32_t width, std::uint32_t height, unsigned bits,
                          bool interlaced) {
  // A row is padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2, and 3 with the
  // filter byte. An empty pass has no rows and so no filter bytes either, hence the early 0.
  const auto rows = [bits](std::uint64_t w, std::uint64_t h) -> std::uint64_t {
    if (w == 0 || h == 0) return 0;
    return h * (1 + (w * bits + 7) / 8);
  };
  if (!interlaced) return rows(width, height);
  static constexpr std::array<std::array<unsigned, 4>, 7> kPasses = {{{0, 0, 8, 8},
                                                                      {4, 0, 8, 8},
                                                                      {0, 4, 4, 8},
                                                                      {2, 0, 4, 4},
                                                                      {0, 2, 2, 4},
                                                                      {1, 0, 2, 2},
                                                                      {0, 1, 1, 2}}};
  std::uint64_t total = 0;
  for (const auto& [x0, y0, dx, dy] : kPasses) {
    // Rounded up, since a step that has begun still holds a pixel: width 5 from column 4 in steps
    // of 8 gives (1 + 7) / 8 = 1. The comparison comes first because the unsigned subtraction
    // would wrap for a picture narrower than x0.
    const std::uint64_t w = width > x0 ? (width - x0 + dx - 1) / dx : 0;
    const std::uint64_t h = height > y0 ? (height - y0 + dy - 1) / dy : 0;
    total += rows(w, h);
  }
  return total;
}

}  // namespace

PngInfo CheckPng(const std::filesystem::path& file) {
  const std::optional<std::string> read = ReadWholeFile(file);
  if (!read) Refuse("cannot be read");
  const std::string& bytes = *read;
  if (!std::string_view(bytes).starts_with(kSignature)) Refuse("is not a PNG picture");

  PngInfo info;
  unsigned bits = 0;
  bool interlaced = false;
  bool header = false, palette = false, ended = false;
  std::string compressed;
  std::size_t at = kSignature.size();
  while (!ended) {
    // The position never passes the end of the bytes, so this subtraction cannot wrap. Twelve
    // bytes are an empty chunk: length, type and checksum, four each.
    if (bytes.size() - at < 12) Refuse("is cut short");
    const std::uint32_t length = BigEndian(bytes, at);
    if (length > bytes.size() - at - 12) Refuse("is cut short");
    const std::string type = bytes.substr(at + 4, 4);
    const std::size_t data = at + 8;
    // The checksum covers the type and the data but not the length field, hence the start four
    // bytes in and the four bytes more.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at + 4), length + 4);
    if (crc != BigEndian(bytes, data + length)) Refuse("is damaged (chunk " + type + ")");
    if (!header && type != "IHDR") Refuse("does not begin with its header");
    if (type == "IHDR") {
      if (header || length != 13) Refuse("has a damaged header");
      header = true;
      info.width = BigEndian(bytes, data);
      info.height = BigEndian(bytes, data + 4);
      const auto depth = static_cast<unsigned char>(bytes[data + 8]);
      const auto colourType = static_cast<unsigned char>(bytes[data + 9]);
      bits = BitsPerPixel(colourType, depth);
      if (info.width == 0 || info.height == 0 || info.width > 0x7FFFFFFF ||
          info.height > 0x7FFFFFFF) {
        Refuse("has no pixels, or a size no decoder takes");
      }
      if (bits == 0) Refuse("has a colour type and bit depth that do not go together");
      if (bytes[data + 10] != 0 || bytes[data + 11] != 0 || bytes[data + 12] > 1) {
        Refuse("uses an unknown compression, filter or interlace method");
      }
      interlaced = bytes[data + 12] == 1;
      palette = colourType != 3;  // only a palette picture needs PLTE
    } else if (type == "PLTE") {
      palette = true;
    } else if (type == "IDAT") {
      if (!palette) Refuse("has image data before its palette");
      // The data chunks are slices of one zlib stream, cut at any byte, so they are joined before
      // inflating.
      compressed.append(bytes, data, length);
    } else if (type == "IEND") {
      ended = true;
    } else if (!(type[0] & 0x20)) {
      // A capital first letter (bit 0x20 clear) marks a chunk that a decoder may not skip; tEXt,
      // with its small t, passes with only its checksum looked at.
      Refuse("has a chunk " + type + " that decoders must understand and none does");
    }
    at = data + length + 4;
  }
  if (compressed.empty()) Refuse("has no image data");

  const std::uint64_t expected = DecodedSize(info.width, info.height, bits, interlaced);
  if (expected > kLargestDecoded) Refuse("is too large for a skin picture");
  // The spare byte exposes a stream that is too long: it gives inflate room to go past the
  // expected size, so the count no longer matches.
  std::vector<unsigned char> rows(static_cast<std::size_t>(expected) + 1);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) Refuse("cannot be decompressed: out of memory");
  stream.next_in = reinterpret_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = rows.data();
  stream.avail_out = static_cast<uInt>(rows.size());
  const int result = inflate(&stream, Z_FINISH);
  const std::uint64_t produced = stream.total_out;
  // Released before the test below, because Refuse throws and z_stream has no destructor to do it.
  inflateEnd(&stream);
  // With Z_FINISH in a single call, Z_STREAM_END means the stream was complete and its own
  // checksum matched; the count then rules out too few or too many rows.
  if (result != Z_STREAM_END || produced != expected) {
    Refuse("has image data that does not decompress to its rows");
  }
  // Each row begins with its filter type, 0 to 4.
  const std::uint64_t rowBytes = 1 + (std::uint64_t(info.width) * bits + 7) / 8;
  // A fixed stride finds the filter bytes only here: the rows of interlaced passes differ in
  // length.
  if (!interlaced) {
    for (std::uint64_t row = 0; row < info.height; ++row) {
      if (rows[row * rowBytes] > 4) Refuse("has a row with an unknown filter");
    }
  }
  return info;
}

}  // namespace tools
