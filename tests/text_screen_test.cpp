// The DOS text screen: the console's bytes as a BIOS teletype places them, scrolling, the cursor and
// its blinking, and the picture drawn from the 8x16 glyphs.
#include "host/text_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

TEST(TextScreen, PlacesTheConsolesBytesAsATeletypeDoes) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> rows;  // from the top; the rest blank
    int column, row;                // the cursor afterwards
  } cases[] = {
      {"the prompt", "1 := 210\r\n2 := 220\r\n", {"1 := 210", "2 := 220"}, 0, 2},
      {"a bare LF keeps the column", "ab\ncd", {"ab", "  cd"}, 4, 1},
      {"CR goes back over the line", "hello\rJ", {"Jello"}, 1, 0},
      {"backspace moves without erasing", "ab\bc\b\b\bX", {"Xc"}, 1, 0},
      {"a tab to the next multiple of 8", "a\tb\t\tc", {"a       b               c"}, 25, 0},
      {"the bell makes no mark", "a\ab", {"ab"}, 2, 0},
      {"the closing line keeps the cursor after it", "no time - no message", {"no time - no message"}, 20, 0},
      {"column 80 wraps", std::string(80, 'x') + "y", {std::string(80, 'x'), "y"}, 1, 1},
      {"code page 437 bytes are glyphs", "\xC9\xCD\xBB", {"\xC9\xCD\xBB"}, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen s;
    s.Write(c.input);
    for (int r = 0; r < TextScreen::Rows; ++r)
      EXPECT_EQ(s.RowText(r), r < static_cast<int>(c.rows.size()) ? c.rows[static_cast<size_t>(r)] : "") << r;
    EXPECT_EQ(s.CursorColumn(), c.column);
    EXPECT_EQ(s.CursorRow(), c.row);
  }
}

TEST(TextScreen, ScrollsUpBelowTheLastRowAndClearsLikeAModeSet) {
  TextScreen s;
  for (int i = 0; i < 30; ++i) s.Write("line " + std::to_string(i) + "\r\n");
  // 30 lines and the cursor's empty one: the first six have scrolled away.
  EXPECT_EQ(s.RowText(0), "line 6");
  EXPECT_EQ(s.RowText(23), "line 29");
  EXPECT_EQ(s.RowText(24), "");
  EXPECT_EQ(s.CursorRow(), 24);
  // A full last row wraps into a scroll too.
  s.Write(std::string(80, '#'));
  EXPECT_EQ(s.RowText(23), std::string(80, '#'));
  EXPECT_EQ(s.CursorRow(), 24);
  EXPECT_EQ(s.AttributeAt(0, 24), TextScreen::DefaultAttribute);
  uint64_t before = s.Version();
  s.Clear();
  EXPECT_GT(s.Version(), before);
  for (int r = 0; r < TextScreen::Rows; ++r) EXPECT_EQ(s.RowText(r), "");
  EXPECT_EQ(s.CursorColumn(), 0);
  EXPECT_EQ(s.CursorRow(), 0);
}

TEST(TextScreen, DrawsTheGlyphsAndABlinkingCursor) {
  // A glyph set of our own for the test: 'A' a frame, everything else blank.
  std::vector<uint8_t> glyphs(4096, 0);
  for (int y = 0; y < 16; ++y) glyphs['A' * 16 + y] = (y == 0 || y == 15) ? 0xFF : 0x81;
  TextScreen s(glyphs.data());
  s.Write("\r\n  A");
  std::vector<uint8_t> px(TextScreen::Width * TextScreen::Height, 99);
  const uint64_t on = 0, off = TextScreen::BlinkHalfPeriodNs;
  ASSERT_TRUE(TextScreen::CursorOn(on));
  ASSERT_FALSE(TextScreen::CursorOn(off));
  s.Render(px.data(), off);
  auto at = [&](int x, int y) { return px[static_cast<size_t>(y * TextScreen::Width + x)]; };
  // 'A' in row 1, column 2: light grey on black.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      bool set = (glyphs['A' * 16 + y] & (0x80 >> x)) != 0;
      ASSERT_EQ(at(16 + x, 16 + y), set ? 7 : 0) << x << "," << y;
    }
  for (uint8_t v : px) ASSERT_LT(v, 16);  // every pixel drawn
  // The cursor sits after the A, on its cell's rows 14 and 15, only in the blink's on phase.
  EXPECT_EQ(at(24, 16 + 14), 0);
  s.Render(px.data(), on);
  for (int x = 24; x < 32; ++x) {
    EXPECT_EQ(at(x, 16 + 13), 0);
    EXPECT_EQ(at(x, 16 + 14), 7);
    EXPECT_EQ(at(x, 16 + 15), 7);
  }
  EXPECT_TRUE(s.ChangedSince(s.Version(), false, on));
  EXPECT_FALSE(s.ChangedSince(s.Version(), true, on));
  // RGBA: the same picture in the palette's colours.
  std::vector<uint8_t> rgba(TextScreen::Width * TextScreen::Height * 4);
  s.RenderRgba(rgba.data(), on);
  for (size_t i = 0; i < px.size(); ++i) {
    const auto& c = TextScreen::Palette()[px[i]];
    ASSERT_EQ(rgba[i * 4], c[0]) << i;
    ASSERT_EQ(rgba[i * 4 + 1], c[1]) << i;
    ASSERT_EQ(rgba[i * 4 + 2], c[2]) << i;
    ASSERT_EQ(rgba[i * 4 + 3], 255) << i;
  }
}

TEST(TextScreen, TheLinkedGlyphsAreTheCommittedSet) {
  std::string committed = ReadFile(std::filesystem::path(DEMO_SOURCE_DIR) / "assets/font8x16.bin");
  ASSERT_EQ(committed.size(), 4096u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(DefaultTextGlyphs()), 4096), committed);
  // What the console prints is drawn: every printable ASCII glyph but the space has dots.
  for (int c = '!'; c <= '~'; ++c) {
    int dots = 0;
    for (int y = 0; y < 16; ++y) dots += __builtin_popcount(DefaultTextGlyphs()[c * 16 + y]);
    EXPECT_GT(dots, 0) << static_cast<char>(c);
  }
}

}  // namespace
