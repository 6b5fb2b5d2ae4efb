#include "ui/window_shape.h"

#include <algorithm>
#include <bit>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ui {

namespace {

constexpr std::uint32_t kColourBits = 0x00FFFFFF;
constexpr std::uint32_t kAlphaBits = 0xFF000000;
constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFF;

// Which pixels are cut out of the window, one at a time and, where the processor offers it,
// four at a time (a lane of all ones for a cut pixel).
struct WhiteIsCut {  // a mask bitmap: pure white, whatever the alpha
  static bool Cut(std::uint32_t pixel) { return (pixel & kColourBits) == kColourBits; }
#ifdef __SSE2__
  static __m128i Cut4(__m128i pixels) {
    const __m128i colour = _mm_set1_epi32(kColourBits);
    return _mm_cmpeq_epi32(_mm_and_si128(pixels, colour), colour);
  }
#endif
};

struct TransparentOrWhiteIsCut {  // a picture drawn onto white
  static bool Cut(std::uint32_t pixel) {
    return (pixel & kAlphaBits) == 0 || WhiteIsCut::Cut(pixel);
  }
#ifdef __SSE2__
  static __m128i Cut4(__m128i pixels) {
    const __m128i alpha = _mm_and_si128(pixels, _mm_set1_epi32(static_cast<int>(kAlphaBits)));
    return _mm_or_si128(_mm_cmpeq_epi32(alpha, _mm_setzero_si128()), WhiteIsCut::Cut4(pixels));
  }
#endif
};

// Bit i set when pixel i of the (at most 64) pixels stays in the window.
template <typename Test>
std::uint64_t KeptBits(const std::uint32_t* pixels, int count) {
  std::uint64_t cut = 0;
  int i = 0;
#ifdef __SSE2__
  for (; i + 4 <= count; i += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
    const int lanes = _mm_movemask_ps(_mm_castsi128_ps(Test::Cut4(four)));
    cut |= static_cast<std::uint64_t>(lanes) << i;
  }
#endif
  for (; i < count; ++i) cut |= std::uint64_t{Test::Cut(pixels[i])} << i;
  const std::uint64_t all = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  return ~cut & all;
}

// The spans of kept pixels of one row. The pixels are tested 64 at a time into a word of bits,
// without a branch per pixel, and the span edges are found as the bits that differ from their
// left neighbour: a picture of single-pixel holes costs little more than one of long runs.
template <typename Test>
void RowSpans(const std::uint32_t* row, int width, std::vector<RegionSpan>& spans) {
  spans.clear();
  int openLeft = -1;  // left edge of the span that runs into this word, or -1
  for (int base = 0; base < width; base += 64) {
    const int count = std::min(64, width - base);
    const std::uint64_t kept = KeptBits<Test>(row + base, count);
    std::uint64_t edges = kept ^ ((kept << 1) | (openLeft >= 0 ? 1u : 0u));
    if (count < 64) edges &= (std::uint64_t{1} << count) - 1;
    while (edges != 0) {
      const int x = base + std::countr_zero(edges);
      edges &= edges - 1;
      if (openLeft < 0) {
        openLeft = x;
      } else {
        spans.push_back({openLeft, x});
        openLeft = -1;
      }
    }
  }
  if (openLeft >= 0) spans.push_back({openLeft, width});
}

template <typename Test>
void ScanRegion(const BitmapView& bitmap, RegionBands& bands) {
  if (bitmap.width <= 0 || bitmap.height <= 0) return;

  // Skins are mostly runs of rows with the same outline, so a row whose spans repeat the band
  // above only makes that band one pixel taller: the region stays as small as the windowing
  // system would make it. A band is handed on once it ends, so only two rows are ever held.
  std::vector<RegionSpan> band;
  std::vector<RegionSpan> row;
  int bandTop = 0;
  for (int y = 0; y < bitmap.height; ++y) {
    RowSpans<Test>(bitmap.pixels + y * bitmap.stride, bitmap.width, row);
    if (row == band) continue;
    if (!band.empty()) bands.AddBand(bandTop, y, band);
    std::swap(band, row);
    bandTop = y;
  }
  if (!band.empty()) bands.AddBand(bandTop, bitmap.height, band);
}

class RectCollector : public RegionBands {
 public:
  void AddBand(int top, int bottom, std::span<const RegionSpan> spans) override {
    for (const RegionSpan& span : spans) rects.push_back({span.left, top, span.right, bottom});
  }
  RegionRects rects;
};

}  // namespace

void RegionFromBitmap(const BitmapView& bitmap, RegionBands& bands) {
  ScanRegion<WhiteIsCut>(bitmap, bands);
}

RegionRects RegionFromBitmap(const BitmapView& bitmap) {
  RectCollector collector;
  RegionFromBitmap(bitmap, collector);
  return std::move(collector.rects);
}

void RegionFromPicture(const BitmapView& picture, RegionBands& bands) {
  ScanRegion<TransparentOrWhiteIsCut>(picture, bands);
}

RegionRects RegionFromPicture(const BitmapView& picture) {
  RectCollector collector;
  RegionFromPicture(picture, collector);
  return std::move(collector.rects);
}

std::vector<std::uint32_t> MakeShapeMask(const BitmapView& picture) {
  std::vector<std::uint32_t> mask;
  if (picture.width <= 0 || picture.height <= 0) return mask;
  mask.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
  std::uint32_t* out = mask.data();
  for (int y = 0; y < picture.height; ++y) {
    const std::uint32_t* row = picture.pixels + y * picture.stride;
    for (int x = 0; x < picture.width; ++x) {
      const std::uint32_t pixel = row[x];
      *out++ = TransparentOrWhiteIsCut::Cut(pixel) ? kOpaqueWhite : pixel | kAlphaBits;
    }
  }
  return mask;
}

}  // namespace ui
