// The window's scaling arithmetic: integer mode gives every source row and column the same size,
// sharp mode fills the 4:3 rectangle and blends only across source pixel edges.
#include "host/window_scaling.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// How many window pixels show each source pixel, counting a blended pixel for the one it leans to.
std::vector<int> Heights(const AxisMap& m, int sourceSize) {
  std::vector<int> n(static_cast<size_t>(sourceSize), 0);
  for (size_t o = 0; o < m.source.size(); ++o) ++n[m.source[o] + (m.weight[o] > 128 ? 1 : 0)];
  return n;
}

TEST(WindowScaling, IntegerModeKeepsFourThirdsWithWholeRows) {
  struct Case {
    int windowW, windowH;
    int rowHeight, viewW;
  } cases[] = {
      {1600, 1200, 6, 1600},  // 4:3 exactly, 5x6 pixels
      {960, 720, 3, 800},     // the default window: 800x600, no longer 16:10
      {1920, 1080, 5, 1333}, {1280, 1024, 4, 1067}, {3840, 2160, 10, 2667}, {640, 480, 2, 533},
      {320, 240, 1, 267},    {400, 1200, 1, 267},  // a tall, narrow window: the rows that fit its width
      {1000, 2000, 3, 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.windowW) + "x" + std::to_string(c.windowH));
    ScaledView v = ComputeView(c.windowW, c.windowH, ScaleMode::Integer);
    EXPECT_EQ(v.preY, c.rowHeight);
    EXPECT_EQ(v.h, 200 * c.rowHeight);
    EXPECT_EQ(v.w, c.viewW);
    EXPECT_LE(std::abs(v.w * 3 - v.h * 4), 2);  // 4:3 to the pixel
    EXPECT_EQ(v.preX, std::max(1, v.w / 320));
  }
}

TEST(WindowScaling, EveryWindowSizeFitsCentredWithEvenRowsInIntegerMode) {
  for (int w = 320; w <= 2600; w += 37) {
    for (int h = 240; h <= 1700; h += 29) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      for (ScaleMode mode : {ScaleMode::Integer, ScaleMode::Sharp}) {
        ScaledView v = ComputeView(w, h, mode);
        ASSERT_GE(v.x, 0);
        ASSERT_GE(v.y, 0);
        ASSERT_LE(v.x + v.w, w);
        ASSERT_LE(v.y + v.h, h);
        ASSERT_LE(std::abs(2 * v.x + v.w - w), 1);  // centred
        ASSERT_LE(std::abs(2 * v.y + v.h - h), 1);
        AxisMap rows = MapAxis(200, v.h, v.preY, mode);
        AxisMap cols = MapAxis(320, v.w, v.preX, ScaleMode::Sharp);  // as the window maps them
        ASSERT_EQ(rows.source.size(), static_cast<size_t>(v.h));
        ASSERT_EQ(cols.source.size(), static_cast<size_t>(v.w));
        std::vector<int> heights = Heights(rows, 200), widths = Heights(cols, 320);
        if (mode == ScaleMode::Integer) {
          for (int r = 0; r < 200; ++r) ASSERT_EQ(heights[r], v.preY) << "row " << r;
          for (uint16_t weight : rows.weight) ASSERT_EQ(weight, 0);
          ASSERT_LE(std::abs(v.w * 3 - v.h * 4), 2);
          (void)widths;
        } else {
          // The whole 4:3 rectangle, to the pixel; each source row within one window row of the ideal.
          ASSERT_TRUE(v.w == w || v.h == h);
          ASSERT_LE(std::abs(v.w * 3 - v.h * 4), 4);
          for (int r = 0; r < 200; ++r) {
            ASSERT_GE(heights[r], v.h / 200 - 1) << "row " << r;
            ASSERT_LE(heights[r], v.h / 200 + 2) << "row " << r;
          }
          // Rows in order; blends only at source row edges: at most one or two window rows per edge
          // (the pre-scaled image is at most twice smaller than the view), never past the last row.
          for (size_t o = 1; o < rows.source.size(); ++o) ASSERT_GE(rows.source[o], rows.source[o - 1]);
          int blended = 0;
          for (size_t o = 0; o < rows.source.size(); ++o) {
            if (!rows.weight[o]) continue;
            ASSERT_LT(rows.source[o] + 1, 200);
            ++blended;
          }
          ASSERT_LE(blended, 2 * 199);
        }
      }
    }
  }
}

TEST(WindowScaling, DrawingShowsEachSourcePixelAsItsBlock) {
  // A picture where neighbouring pixels always differ, through a table of distinct colours.
  std::vector<uint8_t> indices(320 * 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) indices[y * 320 + x] = static_cast<uint8_t>((x * 7 + y * 13) & 255);
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010203);
  for (ScaleMode mode : {ScaleMode::Integer, ScaleMode::Sharp}) {
    const int windowW = 1100, windowH = 750;
    ScaledView v = ComputeView(windowW, windowH, mode);
    AxisMap cols = MapAxis(320, v.w, v.preX, mode), rows = MapAxis(200, v.h, v.preY, mode);
    std::vector<uint32_t> image(static_cast<size_t>(windowW) * windowH, 0);
    DrawScaled(indices.data(), colours, cols, rows, reinterpret_cast<uint8_t*>(image.data()), windowW * 4,
               v.x, v.y);
    for (int y = 0; y < v.h; ++y) {
      for (int x = 0; x < v.w; ++x) {
        uint32_t got = image[static_cast<size_t>(v.y + y) * windowW + v.x + x];
        uint32_t want = colours[indices[rows.source[y] * 320 + cols.source[x]]];
        if (rows.weight[y] == 0 && cols.weight[x] == 0) {
          ASSERT_EQ(got, want) << x << "," << y;
        } else {
          ASSERT_NE(mode, ScaleMode::Integer);
          ASSERT_EQ(got >> 24, 0xFFu);  // blends keep the picture opaque
        }
      }
    }
    // Nothing drawn beside the view.
    EXPECT_EQ(image[(windowH / 2) * windowW], 0u);
    EXPECT_EQ(image[(windowH / 2) * windowW + windowW - 1], 0u);
  }
}

// One channel of a weighted pair, as the window mixes it: a x (256 - w) + b x w, cut to 8 bits.
uint32_t MixChannels(uint32_t a, uint32_t b, uint32_t w) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t ca = (a >> shift) & 255, cb = (b >> shift) & 255;
    out |= ((ca * (256 - w) + cb * w) >> 8) << shift;
  }
  return out;
}

TEST(WindowScaling, SharpBlendsMixEveryChannelAcrossThenDown) {
  std::vector<uint8_t> indices(320 * 200);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = static_cast<uint32_t>(i * 0x9E3779B1u) | 0xFF000000u;
  colours[7] = 0xFFFFFFFFu;  // the brightest and darkest channels, where a carry would show
  colours[8] = 0;
  for (auto [windowW, windowH] : {std::pair{960, 720}, {1100, 750}, {1437, 1080}, {643, 481}, {333, 250}}) {
    ScaledView v = ComputeView(windowW, windowH, ScaleMode::Sharp);
    AxisMap cols = MapAxis(320, v.w, v.preX, ScaleMode::Sharp),
            rows = MapAxis(200, v.h, v.preY, ScaleMode::Sharp);
    std::vector<uint32_t> image(static_cast<size_t>(windowW) * windowH, 0);
    DrawScaled(indices.data(), colours, cols, rows, reinterpret_cast<uint8_t*>(image.data()), windowW * 4,
               v.x, v.y);
    auto across = [&](int r, int x) {
      uint32_t a = colours[indices[r * 320 + cols.source[x]]];
      return cols.weight[x] ? MixChannels(a, colours[indices[r * 320 + cols.source[x] + 1]], cols.weight[x])
                            : a;
    };
    for (int y = 0; y < v.h; ++y) {
      for (int x = 0; x < v.w; ++x) {
        uint32_t want = across(rows.source[y], x);
        if (rows.weight[y]) want = MixChannels(want, across(rows.source[y] + 1, x), rows.weight[y]);
        ASSERT_EQ(image[static_cast<size_t>(v.y + y) * windowW + v.x + x], want)
            << windowW << "x" << windowH << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
