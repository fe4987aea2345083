// Checks on the linked-in pictures, palettes, strips, font and greetings: sizes, colour ranges, layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "driver/resources.h"

namespace {

struct BlobCase {
  const char* Name;
  uint32_t Size;
  uint32_t Expected;
};

TEST(ContentArt, EveryBlobHasItsExactSize) {
  const BlobCase cases[] = {{"main data", MainDataSize, 41656},
                            {"PictureA", PictureASize, 42368},
                            {"PictureB", PictureBSize, 42368},
                            {"EndPicture", EndPictureSize, 7648},
                            {"font", Font8x8Size, 1024}};
  for (const BlobCase& c : cases) EXPECT_EQ(c.Size, c.Expected) << c.Name;
}

TEST(ContentArt, EveryPaletteByteIsSixBit) {
  const struct {
    const char* Name;
    const uint8_t* Palette;
  } palettes[] = {{"countdown", CountdownPalette},
                  {"PictureA", PictureAPalette},
                  {"PictureB", PictureBPalette},
                  {"PictureC", PictureCPalette},
                  {"EndPicture", EndPicturePalette}};
  for (const auto& p : palettes)
    for (int i = 0; i < 768; ++i) ASSERT_LE(p.Palette[i], 63) << p.Name << " byte " << i;
}

TEST(ContentArt, CountdownPaletteIsGreenOnBlack) {
  for (int e = 0; e < 256; ++e) {
    const uint8_t* c = CountdownPalette + e * 3;
    if (e == 1) {
      EXPECT_EQ(c[0], 0);
      EXPECT_EQ(c[1], 63);
      EXPECT_EQ(c[2], 0);
    } else {
      EXPECT_EQ(c[0] | c[1] | c[2], 0) << "entry " << e;
    }
  }
}

struct RangeCase {
  const char* Name;
  const uint8_t* Pixels;
  int Count;
  int MaxIndex;
};

TEST(ContentArt, PicturesStayInsideTheirIndexRanges) {
  const RangeCase cases[] = {{"PictureA", PictureA, 320 * 130, 22}, {"PictureC", PictureC, 200 * 64, 2},
                             {"PictureD", PictureD, 200 * 75, 23},  {"EndPicture", EndPicture, 160 * 43, 253},
                             {"ones", CountdownOnes, 1800, 1},      {"twos", CountdownTwos, 1800, 1},
                             {"threes", CountdownThrees, 1800, 1},  {"zeros", CountdownZeros, 1800, 1}};
  for (const RangeCase& c : cases) {
    const uint8_t top = *std::max_element(c.Pixels, c.Pixels + c.Count);
    EXPECT_LE(top, c.MaxIndex) << c.Name;
    // Each picture really uses its range: background 0 and its brightest index both appear.
    EXPECT_EQ(*std::min_element(c.Pixels, c.Pixels + c.Count), 0) << c.Name;
    EXPECT_GE(top, c.MaxIndex * 3 / 4) << c.Name;
  }
}

TEST(ContentArt, PictureAIsWhiteOnBlack) {
  const uint8_t* white = PictureAPalette + 22 * 3;
  EXPECT_EQ(white[0] + white[1] + white[2], 3 * 63);
  EXPECT_EQ(PictureAPalette[0] | PictureAPalette[1] | PictureAPalette[2], 0);
  // The corners are background, so the flash of colour 0 fills the screen behind the word.
  for (int offset : {0, 319, 129 * 320, 130 * 320 - 1}) EXPECT_EQ(PictureA[offset], 0);
}

TEST(ContentArt, PictureAEdgesStepIntoTheBackground) {
  // The word is seen while colour 0 sweeps from white to black: its silhouette needs several edge
  // tones between the keyline and the background, not one or two dark indices.
  std::set<int> touching;
  for (int y = 1; y < 129; ++y)
    for (int x = 1; x < 319; ++x) {
      const uint8_t v = PictureA[y * 320 + x];
      if (v == 0) continue;
      for (int offset : {-1, 1, -320, 320})
        if (PictureA[y * 320 + x + offset] == 0) touching.insert(v);
    }
  EXPECT_GE(touching.size(), 4u);
}

TEST(ContentArt, PictureBIsNotScreenDoorDithered) {
  // A checkerboard of two colours over large areas reads as a screen door; a few stray 2 x 2
  // checkers in textures are fine.
  int checkers = 0;
  for (int y = 0; y + 1 < 130; ++y)
    for (int x = 0; x + 1 < 320; ++x) {
      const uint8_t a = PictureB[y * 320 + x], b = PictureB[y * 320 + x + 1];
      const uint8_t c = PictureB[(y + 1) * 320 + x], d = PictureB[(y + 1) * 320 + x + 1];
      checkers += a == d && b == c && a != b;
    }
  EXPECT_LT(checkers, 129 * 319 / 100);
}

TEST(ContentArt, PictureBEdgeRowsAreNotBlackAndColour255IsRare) {
  // The shake smears the first and last rows over the screen: they must not be black.
  for (int row : {0, 129})
    for (int x = 0; x < 320; ++x) {
      const uint8_t* c = PictureBPalette + PictureB[row * 320 + x] * 3;
      ASSERT_GT(c[0] + c[1] + c[2], 0) << "row " << row << " column " << x;
    }
  // Colour 255 keeps whatever the DAC held before, so it may only appear in a few pixels.
  EXPECT_LE(std::count(PictureB, PictureB + 41600, 255), 64);
  // A full picture of many colours, not a flat fill.
  EXPECT_GT(std::set<uint8_t>(PictureB, PictureB + 41600).size(), 128u);
}

TEST(ContentArt, PictureCBottomRowsAreBlank) {
  for (int x = 0; x < 200; ++x) {
    EXPECT_EQ(PictureC[62 * 200 + x], 0) << x;
    EXPECT_EQ(PictureC[63 * 200 + x], 0) << x;
  }
  // Cream: colour 1 is a light warm tone, brighter than colour 2.
  const uint8_t* cream = PictureCPalette + 3;
  const uint8_t* shade = PictureCPalette + 6;
  EXPECT_GE(cream[0], 48);
  EXPECT_GE(cream[0], cream[2]);
  EXPECT_LT(shade[0] + shade[1] + shade[2], cream[0] + cream[1] + cream[2]);
}

TEST(ContentArt, PictureDKeepsItsMarginsBlack) {
  int inside = 0;
  for (int y = 0; y < 75; ++y)
    for (int x = 0; x < 200; ++x) {
      const uint8_t v = PictureD[y * 200 + x];
      if (y < 11 || y > 65 || x < 32 || x > 189)
        ASSERT_EQ(v, 0) << "(" << x << ", " << y << ")";
      else if (v)
        ++inside;
    }
  EXPECT_GT(inside, 158 * 55 / 2);
}

TEST(ContentArt, PictureDLettersAreAllAtTheBrightestIndex) {
  // The ramp's brightest entry is only about 1.3:1 against black: a letter pixel any darker would not
  // read, so the box holds the near-black plate and letters at index 23, nothing between.
  int letters = 0;
  for (int y = 11; y <= 65; ++y)
    for (int x = 32; x <= 189; ++x) {
      const uint8_t v = PictureD[y * 200 + x];
      ASSERT_TRUE(v <= 1 || v == 23) << "(" << x << ", " << y << ") index " << int(v);
      letters += v == 23;
    }
  // Large, bold lettering: a good share of the box is ink.
  EXPECT_GT(letters, 158 * 55 / 8);
}

TEST(ContentArt, PictureEIsABurstOnBlack) {
  // Black around the burst, bright in the middle.
  for (int offset : {0, 79, 63 * 80, 64 * 80 - 1}) EXPECT_EQ(PictureE[offset], 0);
  EXPECT_GE(PictureE[32 * 80 + 40], 192);
}

TEST(ContentArt, EndPictureLettersSeparateAtTheStripBoundaries) {
  for (int column : {30, 52, 78, 105, 126})
    for (int y = 0; y < 43; ++y)
      ASSERT_EQ(EndPicture[y * 160 + column], 0) << "column " << column << " row " << y;
  // Every strip holds a letter.
  const int bounds[7] = {0, 30, 52, 78, 105, 126, 160};
  for (int s = 0; s < 6; ++s) {
    int lit = 0;
    for (int y = 0; y < 43; ++y)
      for (int x = bounds[s]; x < bounds[s + 1]; ++x) lit += EndPicture[y * 160 + x] > 128;
    EXPECT_GT(lit, 100) << "strip " << s + 1;
  }
  // The palette starts near black, and the top row (left behind by lowered letters) is near black.
  for (int e = 0; e < 4; ++e)
    for (int k = 0; k < 3; ++k) EXPECT_LE(EndPicturePalette[e * 3 + k], 8) << "entry " << e;
  for (int x = 0; x < 160; ++x)
    for (int k = 0; k < 3; ++k) ASSERT_LE(EndPicturePalette[EndPicture[x] * 3 + k], 8) << "column " << x;
}

// Reads a seven-segment digit from a 15 x 20 cell by looking where its strokes are.
int ReadDigit(const uint8_t* strip, int cell) {
  auto lit = [&](int x0, int x1, int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (strip[y * 90 + cell * 15 + x]) return true;
    return false;
  };
  const int segments = lit(5, 9, 0, 4) << 0 | lit(9, 14, 4, 8) << 1 | lit(9, 14, 11, 15) << 2 |
                       lit(5, 9, 15, 19) << 3 | lit(0, 5, 11, 15) << 4 | lit(0, 5, 4, 8) << 5 |
                       lit(5, 9, 8, 11) << 6;
  const int codes[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  for (int d = 0; d < 10; ++d)
    if (codes[d] == segments) return d;
  return -1;
}

TEST(ContentArt, CountdownStripsShowSixEqualDigitsInsideTheirCells) {
  const struct {
    const uint8_t* Strip;
    int Digit;
  } strips[] = {{CountdownOnes, 1}, {CountdownTwos, 2}, {CountdownThrees, 3}, {CountdownZeros, 0}};
  for (const auto& s : strips) {
    for (int cell = 0; cell < 6; ++cell) {
      EXPECT_EQ(ReadDigit(s.Strip, cell), s.Digit) << "cell " << cell;
      for (int y = 0; y < 20; ++y) {
        // Equal digits, and no stroke on a cell's outer columns, so neighbours never touch.
        for (int x = 0; x < 15; ++x) ASSERT_EQ(s.Strip[y * 90 + cell * 15 + x], s.Strip[y * 90 + x]);
        EXPECT_EQ(s.Strip[y * 90 + cell * 15], 0);
        EXPECT_EQ(s.Strip[y * 90 + cell * 15 + 14], 0);
      }
    }
  }
}

TEST(ContentArt, FontHasTheClassicShape) {
  const uint8_t* font = Font8x8Blob;
  for (int r = 0; r < 8; ++r) EXPECT_EQ(font[' ' * 8 + r], 0);
  std::set<std::vector<uint8_t>> shapes;
  for (int c = 33; c < 127; ++c) {
    std::vector<uint8_t> glyph(font + c * 8, font + c * 8 + 8);
    EXPECT_TRUE(std::any_of(glyph.begin(), glyph.end(), [](uint8_t b) { return b != 0; })) << c;
    shapes.insert(glyph);
  }
  EXPECT_EQ(shapes.size(), 126u - 33u + 1u) << "every printable character has its own shape";
  // Capitals and digits sit on row 6 with row 7 free; only g, j, p, q, y reach into row 7.
  for (int c = 33; c < 127; ++c) {
    const bool descender = std::strchr("gjpqy_,;", c) != nullptr;
    if (!descender) {
      EXPECT_EQ(font[c * 8 + 7], 0) << static_cast<char>(c);
    } else if (std::isalpha(c)) {
      EXPECT_NE(font[c * 8 + 7], 0) << static_cast<char>(c);
    }
  }
  // Bit 7 is the leftmost dot: 'L' has its stem on the left, 'J' its stem on the right.
  EXPECT_GT(font['L' * 8 + 2] & 0xF0, 0);
  EXPECT_EQ(font['L' * 8 + 2] & 0x0F, 0);
  EXPECT_EQ(font['J' * 8 + 2] & 0xF0, 0);
}

TEST(ContentArt, GreetingLinesFollowTheTwoColumnLayout) {
  const std::string text(GreetingsText, GreetingsTextSize);
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.back(), '\n');
  size_t start = 0;
  int lines = 0;
  std::set<std::string> names;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(start, end - start);
    SCOPED_TRACE(line);
    ASSERT_GE(line.size(), 19u);
    ASSERT_LE(line.size(), 28u);
    for (char c : line) ASSERT_TRUE(c >= 32 && c < 127);
    // First name: left-aligned, at most 17 characters, padded with spaces to 18.
    const std::string first = line.substr(0, 18), second = line.substr(18);
    EXPECT_NE(first[0], ' ');
    EXPECT_EQ(first[17], ' ');
    const std::string firstName = first.substr(0, first.find_last_not_of(' ') + 1);
    // Second name: from the 19th character on, at most 10 characters, no padding.
    EXPECT_NE(second.front(), ' ');
    EXPECT_NE(second.back(), ' ');
    EXPECT_LE(second.size(), 10u);
    names.insert(firstName);
    names.insert(second);
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 30);
  EXPECT_EQ(names.size(), 60u) << "sixty different names";
}

}  // namespace
