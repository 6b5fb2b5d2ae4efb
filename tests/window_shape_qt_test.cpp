/*
 * Checks the window outline as Qt sees it. A region built from an in-memory mask is compared with
 * one that QRegion assembles itself, then ShapeWindow reads picture files and the mask it leaves
 * on a plain QWidget is read back. Small pictures are saved to a temporary folder so that their
 * pixels are known. The last test takes the demo skin and compares its outline with the places of
 * the controls.
 */
#include "ui/window_shape_qt.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRegion>
#include <QTemporaryDir>
#include <QWidget>
#include <random>
#include <string>

#include "ui/picture_file_qt.h"

using namespace ui;

namespace {

// The region Qt itself builds from the same pixels, one pixel at a time.
QRegion PixelByPixel(const QImage& mask) {
  QRegion region;
  for (int y = 0; y < mask.height(); ++y) {
    for (int x = 0; x < mask.width(); ++x) {
      // The alpha byte is masked off, so 0xFFFFFFFF and 0x00FFFFFF both count as white and add
      // nothing.
      if ((mask.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) region += QRect(x, y, 1, 1);
    }
  }
  return region;
}

TEST(WindowShapeQtTest, RegionEqualsTheOneQtBuildsFromTheSamePixels) {
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    QImage mask(1 + random() % 30, 1 + random() % 20, QImage::Format_ARGB32);
    for (int y = 0; y < mask.height(); ++y) {
      for (int x = 0; x < mask.width(); ++x) {
        // About half the pixels below the first row copy the one above, which gives vertical
        // stretches as well as noise; y > 0 comes first so that row -1 is never read.
        const bool repeat = y > 0 && random() % 2 == 0;
        mask.setPixel(x, y,
                      repeat              ? mask.pixel(x, y - 1)
                      : random() % 3 == 0 ? 0xFF000000
                                          : 0xFFFFFFFF);
      }
    }
    SCOPED_TRACE(round);
    const QRegion expected = PixelByPixel(mask);
    const QRegion ours = ShapeRegionOf(mask);
    // Qt's own operations on our rectangles only give right answers when they are banded the
    // way QRegion keeps its own; the difference of the two and every pixel must agree.
    EXPECT_TRUE(ours.xored(expected).isEmpty());
    EXPECT_EQ(ours.boundingRect(), expected.boundingRect());
    for (int y = 0; y < mask.height(); ++y) {
      for (int x = 0; x < mask.width(); ++x) {
        ASSERT_EQ(ours.contains(QPoint(x, y)), expected.contains(QPoint(x, y))) << x << "," << y;
      }
    }
  }
}

TEST(WindowShapeQtTest, ShapesTheWindowFromThePictureFile) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // One row of the kinds of pixels the outline tells apart.
  const QRgb row[] = {
      qRgba(0, 0, 0, 0),          // fully transparent: cut
      qRgba(255, 255, 255, 128),  // half transparent pure white: cut
      qRgba(20, 30, 40, 128),     // half transparent colour: stays
      qRgba(255, 255, 255, 255),  // pure white: cut
      qRgba(254, 255, 255, 255),  // nearly white: stays
      qRgba(87, 87, 87, 255),     // stays
  };
  // ARGB32 is not premultiplied and PNG is lossless, so the half transparent white comes back with
  // its colour still exactly 255.
  QImage picture(6, 2, QImage::Format_ARGB32);
  for (int x = 0; x < 6; ++x) {
    picture.setPixel(x, 0, row[x]);
    picture.setPixel(x, 1, row[x]);
  }
  const QString file = folder.filePath("bcg.png");
  ASSERT_TRUE(picture.save(file));

  QWidget window;
  window.resize(20, 10);
  ShapeWindow(window, file.toStdString());
  // QRegion takes x, y, width, height: column 2 stands alone, columns 4 and 5 join into one
  // rectangle two wide. The window is 20 by 10, so these numbers also show that the 6 by 2 picture
  // is not stretched to fit it.
  EXPECT_EQ(window.mask(), QRegion(2, 0, 1, 2) + QRegion(4, 0, 2, 2));
}

TEST(WindowShapeQtTest, AllWhitePictureLeavesTheWindowRectangular) {
  QTemporaryDir folder;
  QImage white(8, 8, QImage::Format_RGB32);
  white.fill(Qt::white);
  ASSERT_TRUE(white.save(folder.filePath("bcg.png")));
  QWidget window;
  window.resize(8, 8);
  ShapeWindow(window, folder.filePath("bcg.png").toStdString());
  EXPECT_TRUE(window.mask().isEmpty()) << "no mask: the whole window stays";
}

TEST(WindowShapeQtTest, PictureThatCannotBeLoadedLeavesTheWindowRectangular) {
  QWidget window;
  window.resize(20, 10);
  EXPECT_THROW(ShapeWindow(window, "Pictures\\no-such-bcg.png"), PictureLoadError);
  // QWidget reports an empty region when no mask is set, so the failed load must not have left a
  // partial outline.
  EXPECT_TRUE(window.mask().isEmpty());
}

TEST(WindowShapeQtTest, DemoSkinOutlineHoldsEveryControl) {
  const std::string skin = std::string(VEYRMOOR_SOURCE_DIR) + "/demo/skin/";
  QWidget window;
  window.resize(855, 538);
  ShapeWindow(window, skin + "bcg.png");
  const QRegion outline = window.mask();
  const QRect controls[] = {
      {32, 32, 617, 417},  // news page
      {32, 464, 793, 41},  // gauge and its labels
  };
  for (const QRect& control : controls) {
    EXPECT_EQ(outline.intersected(control), QRegion(control)) << control.x() << "," << control.y();
  }
  const struct {
    const char* picture;
    QPoint place;
  } buttons[] = {{"ActNG.png", {660, 62}}, {"IndNG.png", {660, 62}}, {"PressNG.png", {660, 62}},
                 {"ActU.png", {660, 62}},  {"IndU.png", {660, 62}},  {"PressU.png", {660, 62}},
                 {"ActE.png", {660, 416}}, {"IndE.png", {660, 416}}, {"PressE.png", {660, 416}}};
  for (const auto& button : buttons) {
    const QRect place(button.place, LoadPicture(skin + button.picture).size());
    EXPECT_EQ(outline.intersected(place), QRegion(place)) << button.picture;
  }
  // The gauge covers x 32 to 824 and starts at y 464, and the button begins at x 660, y 416, so
  // its picture can be at most 48 pixels high.
  EXPECT_FALSE(controls[1].intersects(QRect({660, 416}, LoadPicture(skin + "ActE.png").size())))
      << "the exit button stays clear of the gauge";
  // These are the outermost pixels of 855 by 538. A missing mask would pass here too, but it fails
  // the coverage checks above.
  for (const QPoint corner : {QPoint(0, 0), QPoint(854, 0), QPoint(0, 537), QPoint(854, 537)}) {
    EXPECT_FALSE(outline.contains(corner)) << corner.x() << "," << corner.y();
  }
}

}  // namespace
