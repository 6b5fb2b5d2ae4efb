/*
 * Checks a gauge widget from two sides: the numbers it reports and the pixels it paints. The value
 * tests set a maximum, then a progress, and read back the clamped progress and the whole
 * percentage that follow from both. The painting tests count paint events or grab the widget into
 * an image and collect the colours found in chosen rectangles. Every test builds its own gauge, so
 * none depends on what another left behind.
 */
#include "ui/gauge_qt.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QSet>
#include <QTest>
#include <limits>
#include <stdexcept>

using namespace ui;

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST(GaugeTest, StartsEmptyOutOfAHundred) {
  TGauge gauge;
  EXPECT_EQ(gauge.MinValue(), 0);
  EXPECT_EQ(gauge.MaxValue(), 100);
  EXPECT_EQ(gauge.Progress(), 0);
  EXPECT_EQ(gauge.PercentDone(), 0);
}

TEST(GaugeTest, ClampsProgressAndShowsTheWholePercentage) {
  struct Case {
    std::int32_t max, set, progress;
    int percent;
  };
  // The percentage is cut off, not rounded: 999 of 1000 is 99.9 and gives 99, 2 of 3 gives 66. A
  // maximum of 0 must give 0 percent without a division by zero. For kMax, progress times 100 no
  // longer fits 32 bits.
  const Case cases[] = {
      {100, 42, 42, 42},       {100, 150, 100, 100},
      {100, -5, 0, 0},         {0, 5, 0, 0},
      {1000, 999, 999, 99},    {3, 2, 2, 66},
      {kMax, kMax, kMax, 100}, {kMax, kMax - 1, kMax - 1, 99},  // no overflow on the way
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.max << " " << c.set);
    TGauge gauge;
    gauge.SetMaxValue(c.max);
    gauge.SetProgress(c.set);
    EXPECT_EQ(gauge.Progress(), c.progress);
    EXPECT_EQ(gauge.PercentDone(), c.percent);
  }
}

TEST(GaugeTest, LowerMaximumLowersTheProgress) {
  TGauge gauge;
  gauge.SetProgress(80);
  gauge.SetMaxValue(50);
  EXPECT_EQ(gauge.Progress(), 50);
  // Raising the maximum again does not bring the earlier 80 back: the progress stays at 50, now a
  // quarter of 200.
  gauge.SetMaxValue(200);
  EXPECT_EQ(gauge.Progress(), 50);
  EXPECT_EQ(gauge.PercentDone(), 25);
}

TEST(GaugeTest, RefusesAMaximumBelowTheMinimumAndKeepsItsState) {
  TGauge gauge;
  gauge.SetMaxValue(300);
  gauge.SetProgress(120);
  try {
    gauge.SetMaxValue(-1);
    ADD_FAILURE() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Value must be between 1 and 2147483647");
  }
  EXPECT_EQ(gauge.MaxValue(), 300);
  EXPECT_EQ(gauge.Progress(), 120);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // Returning false passes the event on, so the gauge still paints as usual while it is counted.
    return false;
  }
};

TEST(GaugeTest, RepaintsOnlyWhenThePercentageChanges) {
  TGauge gauge;
  gauge.resize(200, 20);
  gauge.SetMaxValue(1000);
  gauge.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&gauge));
  PaintCounter counter;
  gauge.installEventFilter(&counter);
  QCoreApplication::processEvents();
  // The paints caused by showing the window are processed first and then dropped from the count.
  counter.paints = 0;
  for (int progress = 1; progress < 10; ++progress) gauge.SetProgress(progress);  // still 0%
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, 0);
  gauge.SetProgress(10);  // 1%
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, 1);
}

// The set shows exactly which colours occur, so one stray blended pixel makes a comparison fail.
// The mask removes alpha, and QRect's bottom() and right() are still inside the area, hence <=.
QSet<QRgb> ColoursIn(const QImage& image, QRect area) {
  QSet<QRgb> colours;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) colours.insert(image.pixel(x, y) & 0xFFFFFF);
  }
  return colours;
}

TEST(GaugeTest, DrawsFrameBarAndInvertedText) {
  TGauge gauge;
  gauge.resize(793, 41);
  gauge.SetProgress(50);  // the bar ends under the middle of the text
  const QImage image = gauge.grab().toImage();
  const QRect inner = image.rect().adjusted(1, 1, -1, -1);
  // The inner width is 793 - 2 = 791 and its half 395, so the bar fills x = 1 to 395 and barEnd is
  // 396.
  const int barEnd = inner.left() + inner.width() / 2;  // first pixel after the bar

  EXPECT_EQ(ColoursIn(image, {0, 0, 793, 1}), QSet<QRgb>{0x000000});
  EXPECT_EQ(ColoursIn(image, {0, 0, 1, 41}), QSet<QRgb>{0x000000});
  EXPECT_EQ(ColoursIn(image, {792, 0, 1, 41}), QSet<QRgb>{0x000000});
  EXPECT_EQ(ColoursIn(image, {0, 40, 793, 1}), QSet<QRgb>{0x000000});
  EXPECT_EQ(image.pixel(10, 10) & 0xFFFFFF, 0x575757u);
  EXPECT_EQ(image.pixel(700, 10) & 0xFFFFFF, 0xFFFFFFu);
  // Text over the bar is $A8A8A8, over the white part black, and nothing in between.
  EXPECT_EQ(ColoursIn(image, QRect(inner.topLeft(), QPoint(barEnd - 1, inner.bottom()))),
            (QSet<QRgb>{0x575757, 0xA8A8A8}));
  EXPECT_EQ(ColoursIn(image, QRect(QPoint(barEnd, inner.top()), inner.bottomRight())),
            (QSet<QRgb>{0xFFFFFF, 0x000000}));
}

TEST(GaugeTest, ZeroMaximumShowsAnEmptyBarAndZeroPercent) {
  TGauge gauge;
  gauge.resize(200, 30);
  gauge.SetMaxValue(0);
  gauge.SetProgress(5);
  const QImage image = gauge.grab().toImage();
  const QRect inner = image.rect().adjusted(1, 1, -1, -1);
  // The bar's grey 0x575757 is absent, so no bar is drawn at all.
  EXPECT_EQ(ColoursIn(image, inner), (QSet<QRgb>{0xFFFFFF, 0x000000}));
  // "0%" is drawn in the middle: black pixels there, none near the ends.
  EXPECT_TRUE(ColoursIn(image, {80, 1, 40, 28}).contains(0x000000));
  EXPECT_EQ(ColoursIn(image, {1, 1, 40, 28}), QSet<QRgb>{0xFFFFFF});
}

}  // namespace
