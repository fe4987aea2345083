// Greetings: the Real6 table, the ring texture, the mirrored background, the blur frame and the pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/machine.h"
#include "player/player.h"
#include "scenes/greetings.h"
#include "scenes/scenes.h"
#include "vga/palette.h"
#include "vga/screen.h"
#include "test_support.h"

namespace {
class GreetingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.emplace();
    SetVideoMode(0x13);
    SyncTicks.Reset(0);
    Greetings = {};
  }
  void TearDown() override {
    delete[] Greetings.background;
    delete[] Greetings.text;
    delete[] Greetings.table;
    delete[] Greetings.texture;
    Greetings = {};
    SyncTicks.Reset(0);
    machine.reset();
  }
  std::optional<TestMachine> machine;
  // The scene's blocks and tables, as GreetingsScene prepares them.
  void Prepare() {
    Greetings.background = new uint8_t[PageBytes]();
    Greetings.table = BuildGreetTable(160, 100, 800);
    Greetings.texture = new uint8_t[GreetTextureBytes];
    BuildGreetTexture(Greetings.texture);
    for (auto& level : Greetings.levels)
      for (int i = 0; i < 256; ++i) level[i] = static_cast<uint8_t>(i >> 2);
    Greetings.text = new uint8_t[PageBytes]();
  }
};

TEST_F(GreetingsTest, TableEntriesFromTheRealArithmetic) {
  std::unique_ptr<uint8_t[]> table(BuildGreetTable(160, 100, 800));
  // Entry 0 is row 0, column 0: the point (159.5, 100) from the centre, the farthest.
  // t = arctan(100 / 159.5) = 0.56001; t * 511 / 2 = 143.08; cos t * 800 * -159.5 = -108,109.3.
  EXPECT_EQ(table[0], 143);
  EXPECT_EQ(table[1], static_cast<uint8_t>(-108109));
  // The last entry, next to the centre: t = arctan(1 / 0.5).
  EXPECT_EQ(table[GreetTableBytes - 2], static_cast<uint8_t>(static_cast<int>(std::atan(2.0) * 511 / 2)));
  // Against 64-bit arithmetic only entries within rounding distance of an integer may differ.
  int differing = 0;
  int n = 0;
  for (int i = -100; i <= -1; ++i)
    for (int j = -160; j <= -1; ++j, ++n) {
      long double across = j + 0.5L, t = atanl(i / across);
      auto u = static_cast<uint8_t>(static_cast<int32_t>(t * 511 / 2));
      auto v = static_cast<uint8_t>(static_cast<int32_t>(cosl(t) * 800 * across));
      differing += table[2 * n] != u || table[2 * n + 1] != v;
    }
  EXPECT_EQ(n * 2, GreetTableBytes);
  EXPECT_LT(differing, 10);
}

TEST_F(GreetingsTest, RingTexture) {
  std::unique_ptr<uint8_t[]> texture(new uint8_t[GreetTextureBytes]);
  BuildGreetTexture(texture.get());
  EXPECT_EQ(texture[128 * 256 + 128], 1);
  EXPECT_EQ(texture[0], 64);
  int sixtyFours = 0;
  for (uint32_t o = 0; o < GreetTextureBytes; ++o) {
    ASSERT_TRUE(texture[o] >= 1 && texture[o] <= 64);
    sixtyFours += texture[o] == 64;
  }
  EXPECT_EQ(sixtyFours, 1);
  EXPECT_EQ(texture[128 * 256 + 128 + 23], 2);  // 23^2 = 529 passes the first ring at 520
}

TEST_F(GreetingsTest, BackgroundIsMirroredInsideItsBand) {
  Prepare();
  DrawGreetBackground(0, 0);
  const uint8_t* bg = Greetings.background;
  EXPECT_EQ(std::memcmp(Screen, bg, PageBytes), 0);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t v = bg[y * 320 + x];
      if (y < 25 || y > 174) {
        ASSERT_EQ(v, 0) << x << "," << y;
        continue;
      }
      ASSERT_TRUE(v >= 1 && v <= 64);
      ASSERT_EQ(v, bg[(199 - y) * 320 + 319 - x]) << x << "," << y;  // point symmetry
    }
  // With both offsets 0, t2 reads the texel mirrored through row 128 of t1's: the halves differ.
  EXPECT_NE(std::memcmp(bg + 50 * 320, bg + 149 * 320, 320), 0);
}

TEST_F(GreetingsTest, FrameBlursLinearlyAndTiesShowThePattern) {
  Prepare();
  std::memset(Greetings.background, 0, PageBytes);
  Greetings.background[60 * 320 + 103] = 48;  // level 36: ties with an F of 51
  Greetings.background[60 * 320 + 101] = 47;  // level 33: loses to it
  Greetings.text[50 * 320] = 255;             // a text pixel at x = 0
  Greetings.text[60 * 320 + 102] = 255;
  std::memset(Screen, 9, PageBytes);
  uint64_t before = MachineNowNs();
  GreetFrame();
  // Two passes of 320 x 151 bytes straight into display memory.
  EXPECT_GE(MachineNowNs() - before, 2 * 48320 * DisplayByteNsTimes16 / 16);
  // The second pass is on screen: window x - 3 .. x + 1, so the text pixel
  // reaches back to the last pixel of the row above and three pixels on.
  EXPECT_EQ(Screen[49 * 320 + 319], 51);
  for (int x = 0; x <= 3; ++x) EXPECT_EQ(Screen[50 * 320 + x], 51) << x;
  EXPECT_EQ(Screen[50 * 320 + 4], 0);
  EXPECT_EQ(Screen[49 * 320 + 318], 0);
  EXPECT_EQ(Screen[60 * 320 + 101], 51);  // 51 beats 47
  EXPECT_EQ(Screen[60 * 320 + 103], 48);  // a tie shows the pattern
  EXPECT_EQ(Screen[60 * 320 + 100], 0);   // the window 97..101 misses the text at 102
  // Rows outside 25..175 are not touched.
  EXPECT_EQ(Screen[24 * 320 + 5], 9);
  EXPECT_EQ(Screen[176 * 320 + 5], 9);
  EXPECT_EQ(Screen[175 * 320 + 5], 0);
}

// Keeps what pixel (101, 60) showed at every retrace start the foreground passes.
struct PixelRecorder : MachineHost {
  std::vector<uint8_t> seen;
  void OnRetrace(uint64_t, uint64_t, uint32_t) override {
    static Frame frame;
    CaptureFrame(frame);
    seen.push_back(frame.pixels[60 * 320 + 101]);
  }
};

TEST_F(GreetingsTest, TheTwoPassesAlternateOnScreen) {
  PixelRecorder recorder;
  machine.reset();
  machine.emplace(TestMachineOptions{.host = &recorder});
  SetVideoMode(0x13);
  Prepare();
  std::memset(Greetings.background, 0, PageBytes);
  Greetings.background[60 * 320 + 101] = 47;
  Greetings.text[60 * 320 + 104] = 255;
  // The first pass reads x - 1 .. x + 3 and reaches the text from 101; the
  // second reads x - 3 .. x + 1 and does not. Unpaced, the screen shows both.
  for (int n = 0; n < 30; ++n) GreetFrame();
  EXPECT_NE(std::find(recorder.seen.begin(), recorder.seen.end(), 51), recorder.seen.end());
  EXPECT_NE(std::find(recorder.seen.begin(), recorder.seen.end(), 47), recorder.seen.end());
  SetMachineHost(nullptr);
}

TEST_F(GreetingsTest, LinesFollowTheLayout) {
  for (int n = 0; n < GreetLineCount; ++n) {
    std::string line(GreetLine(n));
    SCOPED_TRACE(line);
    EXPECT_GE(line.size(), 20u);
    EXPECT_LE(line.size(), 28u);
    EXPECT_EQ(line[17], ' ');  // first name at most 17 characters, padded to 18
    EXPECT_NE(line[18], ' ');
    EXPECT_NE(line[0], ' ');
    for (char c : line) EXPECT_TRUE(c >= 32 && c < 127);
  }
  EXPECT_TRUE(GreetLine(GreetLineCount).empty());
}

TEST_F(GreetingsTest, PagesPastTheirMarksStillShowAndTheBlocksAreReleased) {
  SyncTicks.Reset(5000);
  GreetingsScene();
  EXPECT_EQ(Greetings.background, nullptr);
  EXPECT_EQ(Greetings.table, nullptr);
  EXPECT_EQ(GetDacEntry(100), (DacColour{25, 25, 36}));  // the grey-blue ramp
  // The last page: the closing line at (30, 100), 16 rows of glyph cells.
  int textPixels = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t v = Screen[y * 320 + x];
      if (y < 25 || y > 175) {
        ASSERT_EQ(v, 0) << x << "," << y;
      }
      if (v == 255) {
        ++textPixels;
        ASSERT_TRUE(y >= 100 && y < 116 && x >= 26 && x < 30 + 20 * 11 + 2) << x << "," << y;
      }
    }
  EXPECT_GT(textPixels, 100);
}
}  // namespace
