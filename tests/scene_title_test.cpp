// Title scene: polar table, ring texture, the ray background, the glow filter, and the scene on the headless
// clock.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "scene_test_support.h"
#include "scenes/title.h"
#include "vga/palette.h"

namespace {

// Checks the title scene at two levels. The fixture tests point Title at page and table buffers of
// their own, build the tables, then call RenderTitleBackground and BurnStep directly and read the
// result from Screen. The background has to be rendered before a burn step, because the step shows
// titlePage wherever no text glows. The two TitleScene tests run the whole demo instead and judge
// its snapshots, taken at given ticks or when a timeline step starts.
class TitleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshSceneMachine();
    Title = {};
    // Title only borrows these vectors' storage, so they must not be resized while a test runs.
    Title.titlePage = titlePage.data();
    Title.textPage = textPage.data();
    Title.polarTable = polar.data();
    Title.ringTexture = ring.data();
    BuildPolarTable(polar.data());
    BuildRingTexture(ring.data());
    SetTitlePalette();
  }
  void TearDown() override {
    // Drops the borrowed pointers before the fixture's vectors are destroyed.
    Title = {};
    MachineShutdown();
  }
  std::vector<uint8_t> titlePage = std::vector<uint8_t>(PageBytes, 0);
  std::vector<uint8_t> textPage = std::vector<uint8_t>(PageBytes, 0);
  std::vector<uint8_t> polar = std::vector<uint8_t>(PolarTableBytes, 0);
  std::vector<uint8_t> ring = std::vector<uint8_t>(RingTextureBytes, 0);
};

TEST_F(TitleTest, PolarTableEntries) {
  struct Case {
    int dx, dy;
    uint8_t row, angle;
  };
  // The angle is a 32-bit float: at (-50, -50) cos^2 x 800 is 399.99998 (399 -> 143),
  // at (-50, -100) 159.99997 (159), at (-75, -100) 288.00001 (288 -> 32); a
  // double or extended angle gives 400, 160 or 287 in some of these.
  for (Case c : {Case{-160, -1, 1, 31}, Case{-50, -50, 50, 143}, Case{-1, -100, 100, 0}, Case{-1, -1, 1, 143},
                 Case{-1, -75, 75, 0}, Case{-50, -100, 100, 159}, Case{-75, -100, 100, 32}}) {
    // The table holds 160 entries of two bytes per row, with dx and dy counted from the centre
    // (160, 100). (-50, -50) is entry 50 * 160 + 110 = 8110, so its row is byte 16220 and its
    // angle byte 16221.
    int n = (c.dy + 100) * 160 + (c.dx + 160);
    EXPECT_EQ(polar[2 * n], c.row) << c.dx << "," << c.dy;
    EXPECT_EQ(polar[2 * n + 1], c.angle) << c.dx << "," << c.dy;
  }
}

TEST_F(TitleTest, RingTextureEntries) {
  struct Case {
    int row, column;
    uint8_t texel;
  };
  for (Case c : {Case{128, 128, 1}, Case{99, 128, 2}, Case{0, 128, 32}, Case{0, 0, 64}, Case{255, 255, 63}})
    EXPECT_EQ(ring[c.row * 256 + c.column], c.texel) << c.row << "," << c.column;
  // Each row mirrors about column 128. d stops at 127 because column 0 has no partner: 128 + 128
  // would already be in the next row.
  for (int i = 0; i < 256; ++i)
    for (int d = 1; d < 128; ++d) ASSERT_EQ(ring[i * 256 + 128 - d], ring[i * 256 + 128 + d]);
}

TEST_F(TitleTest, PaletteIsTheGreyBlueRampAndBrightnessIgnoresBlue) {
  EXPECT_EQ(GetDacEntry(100), (DacColour{25, 25, 36}));
  EXPECT_EQ(GetDacEntry(255), (DacColour{63, 63, 63}));
  // Entry 100 gives 75, three times its red level of 25, so its blue level of 36 plays no part.
  for (int v = 0; v < 256; ++v) ASSERT_EQ(Title.brightness[v], 3 * (v / 4));
  // The brightest background value stays darker than the faintest glow.
  EXPECT_LT(Title.brightness[34], Title.brightness[51]);
}

TEST_F(TitleTest, BackgroundIsASymmetricBandBetweenBlackBars) {
  // The marker proves that the black bars are drawn, not left over.
  std::memset(Screen, 0xEE, PageBytes);
  RenderTitleBackground();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint8_t v = Screen[y * 320 + x];
      if (y < 25 || y > 174) {
        ASSERT_EQ(v, 0) << x << "," << y;
      } else {
        ASSERT_GE(v, 2) << x << "," << y;
        ASSERT_LE(v, 34) << x << "," << y;
        // A half turn maps the band onto itself: (0, 25) pairs with (319, 174).
        ASSERT_EQ(v, Screen[(199 - y) * 320 + 319 - x]) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(std::memcmp(Screen, titlePage.data(), PageBytes), 0);
  // Worked pixels: the row byte is taken from entry x + y + 160 (99 or 98).
  struct Case {
    int x, y;
    uint8_t value;
  };
  for (Case c : {Case{159, 25, 34}, Case{160, 25, 34}, Case{0, 99, 20}, Case{319, 99, 20}, Case{0, 25, 3}})
    EXPECT_EQ(Screen[c.y * 320 + c.x], c.value) << c.x << "," << c.y;
}

TEST_F(TitleTest, BurnStepWithoutTextShowsTheBackground) {
  RenderTitleBackground();
  // Wipes the picture so that whatever appears below was put there by BurnStep.
  std::memset(Screen, 0xEE, PageBytes);
  BurnStep();
  for (int o = 0; o < 64000; ++o) {
    int y = o / 320;
    // The step also copies row 175, one row below the band, where titlePage is black.
    ASSERT_EQ(Screen[o], (y >= 25 && y <= 175) ? titlePage[o] : 0xEE) << "offset " << o;
  }
}

TEST_F(TitleTest, SingleBlockGlowsAcrossSixColumns) {
  RenderTitleBackground();
  const int b = 200, top = 90;
  for (int dy = 0; dy < 2; ++dy) textPage[(top + dy) * 320 + b] = textPage[(top + dy) * 320 + b + 1] = 255;
  BurnStep();
  for (int y = 25; y <= 175; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint8_t want = titlePage[y * 320 + x];
      if (y == top || y == top + 1) {
        // In the final pass a text pixel at column c lights c - 1 to c + 3 with 51. Columns 200
        // and 201 therefore light 199..203 and 200..204, and the overlap 200..203 adds up to 102.
        // Columns 197 and 198, lit only by the first pass, must be back to background.
        if (x == b - 1 || x == b + 4) want = 51;
        if (x >= b && x <= b + 3) want = 102;
      }
      ASSERT_EQ(Screen[y * 320 + x], want) << x << "," << y;
    }
  }
}

// Records the glow around one text pixel as the display shows it at each retrace.
struct GlowWatcher : MachineHost {
  int row = 0, column = 0;
  std::vector<std::vector<uint8_t>> seen;
  void OnRetrace(uint64_t, uint64_t, uint32_t) override {
    std::vector<uint8_t> around;
    for (int x = column - 4; x <= column + 4; ++x) around.push_back(Vga.memory[row * 320 + x]);
    seen.push_back(around);
  }
};

TEST_F(TitleTest, GlowShimmersBecauseBothPassesGoStraightToTheScreen) {
  GlowWatcher watcher;
  watcher.row = 60;
  watcher.column = 100;
  SetMachineHost(&watcher);
  RenderTitleBackground();
  textPage[60 * 320 + 100] = 255;
  // At 6 ms a step this lasts about 360 ms, enough retraces to catch the screen both between the
  // passes and after them.
  for (int i = 0; i < 60; ++i) BurnStep();
  // The watcher is a local, so it is detached before it goes out of scope.
  SetMachineHost(nullptr);
  // Columns 96..104: the first pass lights 97..101, the second 99..103.
  bool sawLeft = false, sawRight = false;
  for (const std::vector<uint8_t>& a : watcher.seen) {
    // Index i is column 96 + i: 97 and 101 are lit while 103 is not, which only the first pass
    // produces.
    if (a[1] == 51 && a[5] == 51 && a[7] != 51) sawLeft = true;
    if (a[3] == 51 && a[7] == 51 && a[1] != 51) sawRight = true;
  }
  EXPECT_GT(watcher.seen.size(), 20u);
  EXPECT_TRUE(sawLeft) << "a frame between the passes shows the glow left of the text";
  EXPECT_TRUE(sawRight) << "a frame after the second pass shows it right of the text";
}

TEST(TitleScene, BandHoldsThenGlowsAndEndsCleared) {
  DemoRun run = RunWholeDemo({370, 700}, 730);
  ASSERT_TRUE(run.atTick.count(370) && run.atTick.count(700) && run.atStep.count(4));
  const ScreenShot& hold = run.atTick.at(370);
  int glowing = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint8_t v = hold.At(x, y);
      if (y < 25 || y > 174) {
        ASSERT_EQ(v, 0);
      } else {
        // The half-turn symmetry also shows that no text is on screen yet at tick 370.
        ASSERT_EQ(v, hold.At(319 - x, 199 - y));
        ASSERT_LE(v, 34);
      }
      uint8_t later = run.atTick.at(700).At(x, y);
      // Glow levels are multiples of 51, and the background stops at 34, so it is never counted.
      if (later % 51 == 0 && later > 0) ++glowing;
      if (y < 25 || y > 175) {
        ASSERT_EQ(later, 0);
      }
    }
  }
  EXPECT_EQ(hold.dac[100][0], 25);
  EXPECT_EQ(hold.dac[100][2], 36);
  EXPECT_GT(glowing, 1000) << "three lines of text glow by tick 700";
  // The scene ends at 720 with the screen cleared for PictureA.
  EXPECT_GE(run.atStep.at(4).tick, 720);
  for (uint8_t v : run.atStep.at(4).pixels) ASSERT_EQ(v, 0);
}

TEST(TitleScene, EscHeldBurnsEachLineOnceAndLeaves) {
  DemoRun run = RunWholeDemo({}, 200, {EscSpan{0, -1}});
  ASSERT_TRUE(run.atStep.count(3) && run.atStep.count(4));
  // Background copy, three glow steps of 6 ms and the closing clear.
  uint64_t took = run.atStep.at(4).timeNs - run.atStep.at(3).timeNs;
  // The lower bound is 18 ms and the upper 34 ms. Burning each line twice would take 36 ms and
  // fail.
  EXPECT_GT(took, 3 * 6 * NsPerMs);
  EXPECT_LT(took, 4 * 6 * NsPerMs + 10 * NsPerMs);
}

}  // namespace
