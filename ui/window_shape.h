#pragma once
// The window's outline, cut from its background picture: every pure white pixel of the mask
// bitmap is outside the window. Standard C++, so the same code serves every windowing system.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ui {

// Read-only view of 32-bit 0xAARRGGBB pixels, `stride` pixels from one row to the next.
struct BitmapView {
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
  const std::uint32_t* pixels = nullptr;
};

// A rectangle of pixels; right and bottom are excluded.
struct RegionRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const RegionRect&) const = default;
};

// A region as windowing systems take it: y-x banded rectangles. Rectangles of one band share
// top and bottom, lie left to right without touching, and bands run top to bottom; two
// neighbouring bands never hold the same columns (they are one band then).
using RegionRects = std::vector<RegionRect>;

// Columns [left, right) of one rectangle of a band.
struct RegionSpan {
  int left = 0;
  int right = 0;
  bool operator==(const RegionSpan&) const = default;
};

// Takes a region band by band, top to bottom, so that a windowing system's own region type can
// be filled without an intermediate list of rectangles.
class RegionBands {
 public:
  virtual ~RegionBands() = default;
  // Rows [top, bottom) hold exactly these spans, left to right, never empty.
  virtual void AddBand(int top, int bottom, std::span<const RegionSpan> spans) = 0;
};

// The bitmap's rectangle less every pixel whose colour is pure white (0xFFFFFF; alpha is not
// looked at), in one pass over the pixels. A bitmap of width or height 0 gives the empty region
// and no pixel is read.
void RegionFromBitmap(const BitmapView& bitmap, RegionBands& bands);
RegionRects RegionFromBitmap(const BitmapView& bitmap);

// The region of a picture with straight alpha: the same pixels as RegionFromBitmap of its
// MakeShapeMask, built in the same single pass without making the mask.
void RegionFromPicture(const BitmapView& picture, RegionBands& bands);
RegionRects RegionFromPicture(const BitmapView& picture);

// The mask bitmap of a picture with straight (not premultiplied) alpha, as if it were drawn onto
// a white surface: a fully transparent pixel becomes pure white, and so does a partly
// transparent one whose colour is pure white. Every other pixel keeps its own colour, opaque,
// so no drawn pixel turns white by blending. Returns width × height pixels, stride = width.
std::vector<std::uint32_t> MakeShapeMask(const BitmapView& picture);

}  // namespace ui
