#include "ui/window_shape_qt.h"

#include <QRect>
#include <vector>

#include "ui/picture_file_qt.h"

QRegion RegionToQRegion(const RegionRects& rects) {
  // The rectangles are already banded as QRegion keeps them, so they are handed over as they
  // are; adding them one by one would be quadratic in the number of white runs.
  std::vector<QRect> qtRects;
  qtRects.reserve(rects.size());
  for (const RegionRect& r : rects) {
    qtRects.emplace_back(r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  QRegion region;
  if (!qtRects.empty()) region.setRects(qtRects.data(), static_cast<int>(qtRects.size()));
  return region;
}

QRegion ShapeRegionOf(const QImage& picture) {
  // Straight alpha, so a half transparent white pixel still reads as pure white.
  const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
  const BitmapView pictureView{argb.width(), argb.height(), argb.bytesPerLine() / 4,
                               reinterpret_cast<const std::uint32_t*>(argb.constBits())};
  const std::vector<std::uint32_t> mask = MakeShapeMask(pictureView);
  const BitmapView maskView{argb.width(), argb.height(), argb.width(), mask.data()};
  return RegionToQRegion(RegionFromBitmap(maskView));
}

void ShapeWindow(QWidget& window, const std::string& pictureFile) {
  const QImage picture = LoadPicture(pictureFile);
  // An empty region would make Qt drop the mask altogether; a picture that is white from end to
  // end leaves the window as it was, rectangular, which is also the fate of a skin that fails.
  window.setMask(ShapeRegionOf(picture));
}
