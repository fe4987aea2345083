// Block text: placement of the 2x2 blocks, bounds, spacing, wrapping and the page's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/machine.h"
#include "vga/block_text.h"
#include "vga/screen.h"
#include "test_support.h"

namespace {

class BlockTextTest : public ::testing::Test {
 protected:
  TestMachine machine;
  // A 64,000-byte page followed by a guard area that must stay untouched.
  std::vector<uint8_t> buffer = std::vector<uint8_t>(PageBytes + 4096, 0);
  uint8_t* page = buffer.data();
};

// The (row, column) of the first set dot of a glyph; false for an empty glyph.
bool FirstDot(char c, int& row, int& column) {
  const uint8_t* glyph = BiosFont8x8() + 8 * static_cast<uint8_t>(c);
  for (row = 0; row < 8; ++row)
    for (column = 0; column < 8; ++column)
      if (glyph[row] & (0x80 >> column)) return true;
  return false;
}

TEST_F(BlockTextTest, TitleWordStaysInItsCellsAndUsesOnlyColour255) {
  DrawBlockText(80, 60, "first", page, 2, 3, 15);
  int touched = 0;
  for (uint32_t o = 0; o < buffer.size(); ++o) {
    if (buffer[o] == 0) continue;
    ++touched;
    ASSERT_EQ(buffer[o], 255) << "offset " << o;
    int x = static_cast<int>(o % 320), y = static_cast<int>(o / 320);
    EXPECT_GE(y, 60);
    EXPECT_LE(y, 82);
    EXPECT_GE(x, 80);
    EXPECT_LE(x, 155);
  }
  EXPECT_GT(touched, 0);
  std::vector<uint8_t> once = buffer;
  DrawBlockText(80, 60, "first", page, 2, 3, 15);
  EXPECT_EQ(buffer, once);
}

TEST_F(BlockTextTest, EachDotIsASolidTwoByTwoBlockAtItsStep) {
  int row = 0, column = 0;
  ASSERT_TRUE(FirstDot('f', row, column));
  struct Case {
    int16_t dotStepX, rowStepY;
  };
  for (Case c : {Case{2, 3}, Case{1, 2}}) {
    std::fill(buffer.begin(), buffer.end(), 0);
    // The second character starts one advance later; its 'f' is the same glyph.
    DrawBlockText(40, 30, "ff", page, c.dotStepX, c.rowStepY, 40);
    for (int k = 0; k < 2; ++k) {
      int px = 40 + 40 * k + column * c.dotStepX, py = 30 + row * c.rowStepY;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          EXPECT_EQ(page[(py + dy) * 320 + px + dx], 255) << k << " " << dx << dy;
      // Nothing of this character above its first dotted row.
      for (int x = 40 + 40 * k; x < 40 + 40 * k + 17; ++x) EXPECT_EQ(page[(py - 1) * 320 + x], 0);
    }
  }
}

// The whole page against the layout rule: glyph row r of the k-th character at y + r x rowStepY, dot
// column j at x + k x charAdvance + j x dotStepX, each a 2x2 block; nothing else.
TEST_F(BlockTextTest, EveryDotRowAndColumnLandsAtItsStep) {
  struct Case {
    const char* text;
    int16_t x, y, dotStepX, rowStepY, charAdvance;
  } cases[] = {
      {"first", 80, 60, 2, 3, 15},   {"an Zendel", 20, 120, 2, 3, 15}, {"Dudar Uzad", 30, 40, 1, 2, 11},
      {"#%&@MW", 10, 150, 1, 2, 11}, {"Hg", 100, 10, 4, 5, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::fill(buffer.begin(), buffer.end(), 0);
    DrawBlockText(c.x, c.y, c.text, page, c.dotStepX, c.rowStepY, c.charAdvance);
    std::vector<uint8_t> want(PageBytes, 0);
    for (int k = 0; c.text[k]; ++k) {
      const uint8_t* glyph = BiosFont8x8() + 8 * static_cast<uint8_t>(c.text[k]);
      for (int r = 0; r < 8; ++r)
        for (int j = 0; j < 8; ++j) {
          if (!(glyph[r] & (0x80 >> j))) continue;
          int px = c.x + k * c.charAdvance + j * c.dotStepX, py = c.y + r * c.rowStepY;
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) want[static_cast<size_t>((py + dy) * 320 + px + dx)] = 255;
        }
    }
    int wrong = 0;
    for (int o = 0; o < static_cast<int>(PageBytes); ++o) {
      if (page[o] == want[static_cast<size_t>(o)]) continue;
      if (++wrong <= 3) {
        ADD_FAILURE() << "pixel (" << o % 320 << ", " << o / 320 << ") is " << int{page[o]} << ", not "
                      << int{want[static_cast<size_t>(o)]};
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(BlockTextTest, SpaceDrawsNothingButAdvances) {
  DrawBlockText(10, 10, " ", page, 2, 3, 15);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), static_cast<long>(buffer.size()));
  DrawBlockText(10, 10, "a b", page, 2, 3, 15);
  std::vector<uint8_t> spaced = buffer;
  std::fill(buffer.begin(), buffer.end(), 0);
  DrawBlockText(10, 10, "a", page, 2, 3, 15);
  DrawBlockText(40, 10, "b", page, 2, 3, 15);
  EXPECT_EQ(buffer, spaced);
  DrawBlockText(10, 10, "", page, 2, 3, 15);
  EXPECT_EQ(buffer, spaced);
}

TEST_F(BlockTextTest, BlocksPastTheRightEdgeContinueOnTheNextRow) {
  int row = 0, column = 0;
  ASSERT_TRUE(FirstDot('f', row, column));
  // Put the first dot's block on columns 319 and 320: the second pixel is
  // column 0 of the next row.
  int16_t x = static_cast<int16_t>(319 - column * 2);
  DrawBlockText(x, 50, "f", page, 2, 3, 15);
  int py = 50 + row * 3;
  EXPECT_EQ(page[py * 320 + 319], 255);
  EXPECT_EQ(page[(py + 1) * 320 + 0], 255);
}

TEST_F(BlockTextTest, OffsetsWrapInSixteenBitsAndNeverPassThePageEnd) {
  // Rows 199 and up run into the 1,536 offsets beyond the page and then wrap
  // to the top: nothing may land past the 64,000 bytes.
  for (int16_t y = 190; y < 215; ++y) DrawBlockText(0, y, "########################", page, 2, 3, 15);
  for (size_t o = PageBytes; o < buffer.size(); ++o) ASSERT_EQ(buffer[o], 0) << "offset " << o;
  int top = 0;
  for (int o = 0; o < 320 * 10; ++o) top += page[o] == 255;
  EXPECT_GT(top, 0) << "rows past 204 wrap to the top of the page";
}

TEST_F(BlockTextTest, CharactersWithoutAGlyphDrawNothingButAdvance) {
  DrawBlockText(10, 10, "\x80\xff", page, 2, 3, 15);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), static_cast<long>(buffer.size()));
  DrawBlockText(10, 10, "\x80\xff" "A", page, 2, 3, 15);
  std::vector<uint8_t> drawn = buffer;
  std::fill(buffer.begin(), buffer.end(), 0);
  DrawBlockText(40, 10, "A", page, 2, 3, 15);
  EXPECT_EQ(buffer, drawn);
}

TEST_F(BlockTextTest, TextStopsAfter255Characters) {
  std::string text(255, ' ');
  DrawBlockText(0, 10, text + "#", page, 1, 2, 0);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), static_cast<long>(buffer.size()));
  text.back() = '#';
  DrawBlockText(0, 10, text, page, 1, 2, 0);
  EXPECT_GT(std::count(buffer.begin(), buffer.end(), 255), 0);
}

}  // namespace
