#pragma once
// Gives the borderless launcher window the outline of its background picture.
#include <QImage>
#include <QRegion>
#include <QWidget>
#include <string>

#include "ui/window_shape.h"

namespace ui {

// The same region as a QRegion, built in time linear in the number of rectangles.
QRegion RegionToQRegion(const RegionRects& rects);

// The region of a picture as the window's outline: its rectangle less every pixel that is fully
// transparent or pure white.
QRegion ShapeRegionOf(const QImage& picture);

// Loads the picture file anew into an image of its own and makes its region the window's mask:
// only those pixels of the window are drawn and take pointer input. Throws PictureLoadError and
// leaves the window's shape as it was when the picture cannot be loaded.
void ShapeWindow(QWidget& window, const std::string& pictureFile);

}  // namespace ui
