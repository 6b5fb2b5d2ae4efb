#include "ui/window_shape_qt.h"

#include <QRect>
#include <vector>

#include "ui/picture_file_qt.h"

namespace ui {

namespace {

// The rectangles are already banded as QRegion keeps them, so they are handed over as they are
// in one call; adding them one by one would merge and search, up to quadratic time in the
// number of white runs.
QRegion FromBandedRects(const std::vector<QRect>& rects) {
  QRegion region;
  if (!rects.empty()) region.setRects(rects.data(), static_cast<int>(rects.size()));
  return region;
}

class SpanCounter : public RegionBands {
 public:
  void AddBand(int, int, std::span<const RegionSpan> spans) override { count += spans.size(); }
  std::size_t count = 0;
};

class QRectCollector : public RegionBands {
 public:
  explicit QRectCollector(std::size_t count) { rects.reserve(count); }
  void AddBand(int top, int bottom, std::span<const RegionSpan> spans) override {
    for (const RegionSpan& span : spans) {
      rects.emplace_back(span.left, top, span.right - span.left, bottom - top);
    }
  }
  std::vector<QRect> rects;
};

}  // namespace

QRegion RegionToQRegion(const RegionRects& rects) {
  QRectCollector collector(rects.size());
  for (const RegionRect& r : rects) {
    const RegionSpan span{r.left, r.right};
    collector.AddBand(r.top, r.bottom, {&span, 1});
  }
  return FromBandedRects(collector.rects);
}

QRegion ShapeRegionOf(const QImage& picture) {
  // Straight alpha, so a half transparent white pixel still reads as pure white.
  const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
  const BitmapView view{argb.width(), argb.height(), argb.bytesPerLine() / 4,
                        reinterpret_cast<const std::uint32_t*>(argb.constBits())};
  // Two passes over the pixels: the first counts the rectangles, so the second puts them into
  // one list of exactly that size. The scan is cheap next to a list that grows by copying: a
  // picture full of holes has hundreds of thousands of rectangles, and fresh memory costs.
  SpanCounter counter;
  RegionFromPicture(view, counter);
  QRectCollector collector(counter.count);
  RegionFromPicture(view, collector);
  return FromBandedRects(collector.rects);
}

void ShapeWindow(QWidget& window, const std::string& pictureFile) {
  const QImage picture = LoadPicture(pictureFile);
  // A picture white from end to end gives the empty region, which Qt takes as no mask at all:
  // the window stays rectangular instead of vanishing with nothing left to click or close.
  window.setMask(ShapeRegionOf(picture));
}

}  // namespace ui
