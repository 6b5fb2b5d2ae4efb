// The window's shape comes from the skin's picture on disk. For pixels of any width, height
// and row stride, the region must be a valid banded region holding exactly the pixels a slow
// pixel-by-pixel reading keeps, and the picture's region that of its mask.
//
// The input: width, height, extra stride, then one byte per pixel choosing its colour (mostly
// among the colours that matter: white with any alpha, transparent, near-white).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "ui/window_shape.h"

using namespace ui;

namespace {

std::uint32_t PixelOf(std::uint8_t choice) {
  static constexpr std::uint32_t kPalette[] = {0xFFFFFFFF, 0x00FFFFFF, 0x00000000, 0xFF000000,
                                               0x80FFFFFF, 0xFFFFFFFE, 0x01FEFFFF, 0x7F123456};
  if (choice < 128) return kPalette[choice % 8];
  // Any colour, any alpha: the byte spread over the four channels.
  return static_cast<std::uint32_t>(choice) * 0x01030507u;
}

bool WhiteCut(std::uint32_t pixel) { return (pixel & 0x00FFFFFF) == 0x00FFFFFF; }
bool PictureCut(std::uint32_t pixel) { return (pixel >> 24) == 0 || WhiteCut(pixel); }

class Bands : public RegionBands {
 public:
  void AddBand(int top, int bottom, std::span<const RegionSpan> spans) override {
    FUZZ_CHECK(top < bottom && !spans.empty());
    for (const RegionSpan& span : spans) rects.push_back({span.left, top, span.right, bottom});
  }
  RegionRects rects;
};

// A valid y-x banded region inside the bitmap that keeps exactly the pixels `cut` keeps.
template <typename Cut>
void CheckRegion(const RegionRects& rects, const BitmapView& bitmap, Cut cut) {
  const int width = bitmap.width > 0 ? bitmap.width : 0;
  const int height = bitmap.height > 0 ? bitmap.height : 0;
  std::vector<int> covered(static_cast<std::size_t>(width) * height, 0);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const RegionRect& r = rects[i];
    FUZZ_CHECK(0 <= r.left && r.left < r.right && r.right <= width);
    FUZZ_CHECK(0 <= r.top && r.top < r.bottom && r.bottom <= height);
    if (i > 0) {
      const RegionRect& p = rects[i - 1];
      if (p.top == r.top) {
        FUZZ_CHECK(p.bottom == r.bottom && p.right < r.left);  // same band: apart, in order
      } else {
        FUZZ_CHECK(p.bottom <= r.top);  // the next band starts below
      }
    }
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) ++covered[static_cast<std::size_t>(y) * width + x];
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool kept = !cut(bitmap.pixels[y * bitmap.stride + x]);
      FUZZ_CHECK(covered[static_cast<std::size_t>(y) * width + x] == (kept ? 1 : 0));
    }
  }
  // Two touching bands never hold the same columns: they would be one band.
  std::size_t bandStart = 0;
  std::vector<std::pair<int, int>> previous;
  int previousBottom = -1;
  while (bandStart < rects.size()) {
    std::size_t end = bandStart;
    std::vector<std::pair<int, int>> columns;
    while (end < rects.size() && rects[end].top == rects[bandStart].top) {
      columns.push_back({rects[end].left, rects[end].right});
      ++end;
    }
    FUZZ_CHECK(!(previousBottom == rects[bandStart].top && columns == previous));
    previous = columns;
    previousBottom = rects[bandStart].bottom;
    bandStart = end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const int width = input.ConsumeIntegralInRange(0, 200);
  const int height = input.ConsumeIntegralInRange(0, 40);
  const int stride = width + input.ConsumeIntegralInRange(0, 3);
  // Exactly as many pixels as the last row needs, so that a read past it is caught.
  const std::size_t count =
      height == 0 ? 0 : static_cast<std::size_t>(stride) * (height - 1) + width;
  std::vector<std::uint32_t> pixels(count);
  for (std::uint32_t& pixel : pixels) pixel = PixelOf(input.ConsumeIntegral<std::uint8_t>());
  const BitmapView bitmap{width, height, stride, pixels.data()};

  const RegionRects mask = RegionFromBitmap(bitmap);
  CheckRegion(mask, bitmap, WhiteCut);
  Bands bands;
  RegionFromBitmap(bitmap, bands);
  FUZZ_CHECK(bands.rects == mask);

  const RegionRects picture = RegionFromPicture(bitmap);
  CheckRegion(picture, bitmap, PictureCut);
  const std::vector<std::uint32_t> shape = MakeShapeMask(bitmap);
  FUZZ_CHECK(shape.size() == static_cast<std::size_t>(width) * height);
  const BitmapView shapeView{width, height, width, shape.data()};
  FUZZ_CHECK(RegionFromBitmap(shapeView) == picture);
  return 0;
}
