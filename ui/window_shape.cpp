#include "ui/window_shape.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kColourBits = 0x00FFFFFF;
constexpr std::uint32_t kPureWhite = 0x00FFFFFF;
constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFF;

bool IsWhite(std::uint32_t pixel) { return (pixel & kColourBits) == kPureWhite; }

// Appends the spans of non-white pixels of one row as rectangles one pixel high.
void AppendRowSpans(const std::uint32_t* row, int width, int y, RegionRects& rects) {
  int x = 0;
  while (x < width) {
    while (x < width && IsWhite(row[x])) ++x;
    if (x == width) break;
    const int left = x;
    while (x < width && !IsWhite(row[x])) ++x;
    rects.push_back({left, y, x, y + 1});
  }
}

// True when the rectangles [first, middle) and [middle, end) cover the same columns.
bool SameColumns(RegionRects::const_iterator first, RegionRects::const_iterator middle,
                 RegionRects::const_iterator end) {
  return std::equal(first, middle, middle, end, [](const RegionRect& a, const RegionRect& b) {
    return a.left == b.left && a.right == b.right;
  });
}

}  // namespace

RegionRects RegionFromBitmap(const BitmapView& bitmap) {
  RegionRects rects;
  if (bitmap.width <= 0 || bitmap.height <= 0) return rects;

  // Skins are mostly runs of rows with the same outline, so a row whose spans repeat the band
  // above only makes that band one pixel taller: the region stays as small as the windowing
  // system would make it, and each row is compared once with the row above, never more.
  std::size_t bandStart = 0;
  for (int y = 0; y < bitmap.height; ++y) {
    const std::uint32_t* row = bitmap.pixels + y * bitmap.stride;
    const std::size_t rowStart = rects.size();
    AppendRowSpans(row, bitmap.width, y, rects);
    const auto band = rects.begin() + static_cast<std::ptrdiff_t>(bandStart);
    const auto rowFirst = rects.begin() + static_cast<std::ptrdiff_t>(rowStart);
    const bool bandEndsHere = rowStart > bandStart && band->bottom == y;
    if (bandEndsHere && SameColumns(band, rowFirst, rects.end())) {
      rects.erase(rowFirst, rects.end());
      for (auto it = band; it != rects.end(); ++it) it->bottom = y + 1;
    } else {
      bandStart = rowStart;
    }
  }
  return rects;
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
      const bool transparent = (pixel >> 24) == 0;
      *out++ = transparent || IsWhite(pixel) ? kOpaqueWhite : pixel | 0xFF000000;
    }
  }
  return mask;
}
