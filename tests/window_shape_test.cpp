/*
 * Exercises the outline code on pixels in memory, with no window involved. Bitmaps drawn as text
 * are compared with rectangles worked out by hand; random ones go through ExpectSameShape, which
 * checks coverage and banding without a list of expected rectangles. The mask step is tested on
 * single pixels, and the last test ties the direct route from a picture to the two-step route
 * through the mask. Rectangles are left, top, right, bottom, the last two exclusive.
 */
#include "ui/window_shape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace ui;

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kDark = 0xFF202020;

// A small bitmap drawn as text: 'W' pure white, 'n' nearly white (0xFEFFFF), 'w' white colour
// with alpha 0 (a mask's alpha means nothing), '#' dark. Rows may be padded beyond `width`
// with 'x' (dark) to check that the stride is honoured.
struct TextBitmap {
  std::vector<std::uint32_t> pixels;
  // Points into `pixels`, so the view is good only while this object lives and its vector is not
  // resized.
  BitmapView view;
};

TextBitmap Draw(const std::vector<std::string>& rows, int width) {
  TextBitmap bitmap;
  // The first row's length is the stride, so rows must be equally long: "W#xx" drawn with width 2
  // gives stride 4 and two padding pixels a row.
  const int stride = rows.empty() ? width : static_cast<int>(rows.front().size());
  for (const std::string& row : rows) {
    for (char c : row) {
      switch (c) {
        case 'W':
          bitmap.pixels.push_back(kWhite);
          break;
        case 'n':
          bitmap.pixels.push_back(0xFFFEFFFF);
          break;
        case 'w':
          bitmap.pixels.push_back(0x00FFFFFF);
          break;
        default:
          bitmap.pixels.push_back(kDark);
          break;
      }
    }
  }
  // Taken only now, because push_back may move the buffer while the rows are being added.
  bitmap.view = {width, static_cast<int>(rows.size()), stride, bitmap.pixels.data()};
  return bitmap;
}

struct ShapeCase {
  const char* name;
  std::vector<std::string> rows;
  int width;
  RegionRects expected;
};

TEST(RegionFromBitmapTest, CutsWhiteRunsAndKeepsTheRest) {
  // In the "one band" case rows 0 and 1 have the same columns and become rectangles with bottom 2.
  // Row 3 looks the same, but the full row 2 lies between, so it starts a band of its own.
  const ShapeCase cases[] = {
      {"row white from end to end is removed whole",
       {"###", "WWW", "###"},
       3,
       {{0, 0, 3, 1}, {0, 2, 3, 3}}},
      {"leading white goes, the first coloured pixel stays", {"WW##"}, 4, {{2, 0, 4, 1}}},
      {"single white pixel between coloured ones", {"#W#"}, 3, {{0, 0, 1, 1}, {2, 0, 3, 1}}},
      {"trailing white reaches the end of the row", {"#WW"}, 3, {{0, 0, 1, 1}}},
      {"nearly white stays", {"nnn"}, 3, {{0, 0, 3, 1}}},
      {"a mask's alpha is not looked at", {"w#w"}, 3, {{1, 0, 2, 1}}},
      {"all white is the empty region", {"WW", "WW"}, 2, {}},
      {"equal rows make one band",
       {"#W#", "#W#", "###", "#W#"},
       3,
       {{0, 0, 1, 2}, {2, 0, 3, 2}, {0, 2, 3, 3}, {0, 3, 1, 4}, {2, 3, 3, 4}}},
      {"equal rows apart are two bands", {"#W", "WW", "#W"}, 2, {{0, 0, 1, 1}, {0, 2, 1, 3}}},
      {"pixels beyond the width are not part of it",
       {"W#xx", "##xx"},
       2,
       {{1, 0, 2, 1}, {0, 1, 2, 2}}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextBitmap bitmap = Draw(c.rows, c.width);
    // Compares the lists element by element, so the order counts as well: top to bottom, then left
    // to right.
    EXPECT_EQ(RegionFromBitmap(bitmap.view), c.expected);
  }
}

TEST(RegionFromBitmapTest, EmptyBitmapReadsNoPixel) {
  // No pixels behind the view: any read would be a fault the sanitizers report.
  EXPECT_TRUE(RegionFromBitmap({0, 5, 0, nullptr}).empty());
  EXPECT_TRUE(RegionFromBitmap({5, 0, 5, nullptr}).empty());
  EXPECT_TRUE(MakeShapeMask({0, 5, 0, nullptr}).empty());
}

TEST(MakeShapeMaskTest, CutsTransparentPixelsAndWhiteOnes) {
  struct MaskCase {
    std::uint32_t picture;
    std::uint32_t mask;
  };
  // A cut pixel becomes opaque white; a kept one keeps its colour and gets alpha FF, as 0x80123456
  // becomes 0xFF123456. Only alpha 0 cuts by itself, so alpha 01 with colour FEFFFF survives.
  const MaskCase cases[] = {
      {0x00000000, kWhite},                                // fully transparent, whatever its colour
      {0x00123456, kWhite},     {0x80FFFFFF, kWhite},      // partly transparent pure white
      {0xFFFFFFFF, kWhite},     {0x80123456, 0xFF123456},  // partly transparent colour stays
      {0x01FEFFFF, 0xFFFEFFFF},  // nearly white, nearly transparent: not cut
      {0xFF575757, 0xFF575757},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.picture);
    EXPECT_EQ(MakeShapeMask({1, 1, 1, &c.picture}), std::vector<std::uint32_t>{c.mask});
  }
}

// Pixel by pixel: every non-white pixel is covered exactly once, no white pixel is, and the
// rectangles are banded the way a windowing system takes them.
void ExpectSameShape(const BitmapView& bitmap, const RegionRects& rects) {
  std::vector<int> covered(static_cast<std::size_t>(bitmap.width * bitmap.height), 0);
  for (const RegionRect& r : rects) {
    // Must come before the counting below, which could otherwise write outside `covered`; empty
    // rectangles fail here too.
    ASSERT_TRUE(r.left >= 0 && r.left < r.right && r.right <= bitmap.width);
    ASSERT_TRUE(r.top >= 0 && r.top < r.bottom && r.bottom <= bitmap.height);
    for (int y = r.top; y < r.bottom; ++y) {
      // Counting instead of marking lets overlapping rectangles show up as 2.
      for (int x = r.left; x < r.right; ++x) ++covered[y * bitmap.width + x];
    }
  }
  for (int y = 0; y < bitmap.height; ++y) {
    for (int x = 0; x < bitmap.width; ++x) {
      const bool white = (bitmap.pixels[y * bitmap.stride + x] & 0xFFFFFF) == 0xFFFFFF;
      ASSERT_EQ(covered[y * bitmap.width + x], white ? 0 : 1) << "pixel " << x << "," << y;
    }
  }
  std::vector<RegionRects> bands;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    // A new top opens a band. Rectangles of one band are held to the same bottom below, so front()
    // can speak for the whole band.
    if (i == 0 || rects[i].top != rects[i - 1].top) {
      ASSERT_TRUE(bands.empty() || bands.back().front().bottom <= rects[i].top);
      bands.emplace_back();
    } else {
      ASSERT_EQ(rects[i].bottom, rects[i - 1].bottom);
      ASSERT_LT(rects[i - 1].right, rects[i].left) << "rectangles of a band must not touch";
    }
    bands.back().push_back(rects[i]);
  }
  auto columns = [](const RegionRects& band) {
    std::vector<std::pair<int, int>> spans;
    for (const RegionRect& r : band) spans.emplace_back(r.left, r.right);
    return spans;
  };
  for (std::size_t i = 1; i < bands.size(); ++i) {
    // Only bands without a gap must differ: {0, 0, 1, 1} over {0, 1, 1, 2} should be one {0, 0, 1,
    // 2}, while the same columns on both sides of an empty row stay two bands.
    if (bands[i - 1].front().bottom == bands[i].front().top) {
      ASSERT_NE(columns(bands[i - 1]), columns(bands[i])) << "touching bands of equal columns";
    }
  }
}

TEST(RegionFromBitmapTest, MatchesTheBitmapPixelByPixel) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 200; ++round) {
    const int width = 1 + static_cast<int>(random() % 150);  // across 64-pixel words
    const int height = 1 + static_cast<int>(random() % 30);
    const int stride = width + static_cast<int>(random() % 3);
    // Few colours and long stretches, so rows repeat and bands merge as they do in skins.
    const std::uint32_t palette[] = {kWhite, 0x00FFFFFF, kDark, 0xFFFEFFFF, 0xFF575757};
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(stride * height));
    for (int y = 0; y < height; ++y) {
      const bool repeat = y > 0 && random() % 3 == 0;
      for (int x = 0; x < stride; ++x) {
        std::uint32_t& pixel = pixels[y * stride + x];
        // Padding pixels get colours as well, so reading past the width could change the result.
        pixel = repeat ? pixels[(y - 1) * stride + x] : palette[random() % 5];
      }
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    const BitmapView view{width, height, stride, pixels.data()};
    ExpectSameShape(view, RegionFromBitmap(view));
  }
}

TEST(RegionFromPictureTest, SameAsTheRegionOfTheMask) {
  std::mt19937 random(99);
  const std::uint32_t palette[] = {0x00000000, 0x00123456, 0x80FFFFFF, 0xFFFFFFFF,
                                   0x80123456, 0x01FEFFFF, 0xFF575757};
  for (int round = 0; round < 100; ++round) {
    const int width = 1 + static_cast<int>(random() % 150);
    const int height = 1 + static_cast<int>(random() % 20);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height));
    for (std::uint32_t& pixel : pixels) pixel = palette[random() % 7];
    const BitmapView picture{width, height, width, pixels.data()};
    const std::vector<std::uint32_t> mask = MakeShapeMask(picture);
    SCOPED_TRACE(round);
    // Demands the same rectangles in the same order, not merely the same area.
    EXPECT_EQ(RegionFromPicture(picture), RegionFromBitmap({width, height, width, mask.data()}));
  }
}

}  // namespace
