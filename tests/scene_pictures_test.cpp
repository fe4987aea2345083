// Picture scenes: offsets and rectangles, the flashes, PictureB's shake, PictureC's close and the credits
// jitter.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/resources.h"
#include "devices/keyboard.h"
#include "scene_test_support.h"
#include "scenes/pictures.h"
#include "scenes/scenes.h"
#include "vga/palette.h"

namespace {

// Runs the picture scenes on an emulated machine and compares the resulting screen bytes, DAC
// entries and elapsed machine time with the source pictures and palettes. The fixture fills the
// whole 64K screen segment with a sentinel before a scene runs, so a test can prove both what was
// drawn and what was left alone. The shaking scenes keep their next position in the shared
// Pictures state, which the tests read to work out where copies landed. The last test samples the
// same scenes from a run of the whole demo.
constexpr uint8_t Sentinel = 0xEE;

class PicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshSceneMachine();
    std::memset(Screen, Sentinel, 65536);
    // A palette blob holds 255 entries, so the last DAC entry gets known values here, which
    // ExpectPaletteLoaded later checks for survival.
    Vga.dac[255][0] = 1;
    Vga.dac[255][1] = 2;
    Vga.dac[255][2] = 3;
  }
  void TearDown() override { MachineShutdown(); }
};

// Screen rows are 320 bytes apart while picture rows are packed at width bytes, so each row is
// compared separately.
bool RectShows(const uint8_t* screen, const uint8_t* picture, int width, int rows, int left, int top) {
  for (int r = 0; r < rows; ++r)
    if (std::memcmp(screen + (top + r) * 320 + left, picture + r * width, static_cast<size_t>(width)) != 0)
      return false;
  return true;
}

// A failed ASSERT returns from this helper only; the calling test carries on with its own checks.
void ExpectPaletteLoaded(const uint8_t* blob) {
  for (int i = 0; i < 255; ++i)
    for (int k = 0; k < 3; ++k) ASSERT_EQ(Vga.dac[i][k], blob[3 * i + k]) << "entry " << i;
  EXPECT_EQ(Vga.dac[255][0], 1) << "entry 255 keeps what it had";
  EXPECT_EQ(Vga.dac[255][2], 3);
}

TEST_F(PicturesTest, PictureAIsOneLinearBlockStartingOnTheRowAbove) {
  PictureAScene();
  ExpectPaletteLoaded(PictureAPalette);
  // The block starts at 39 * 320 + 317 = 12,797, so its first three bytes end row 39 and byte 3
  // lands in column 0 of row 40.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(Screen[39 * 320 + 317 + c], PictureA[c]);
  EXPECT_EQ(Screen[40 * 320 + 0], PictureA[3]);
  EXPECT_EQ(std::memcmp(Screen + 12797, PictureA, 41600), 0);
  EXPECT_EQ(Screen[12796], Sentinel);
  EXPECT_EQ(Screen[12797 + 41600], Sentinel);
}

TEST_F(PicturesTest, FlashesTakeTheirFixedTimeAndEndBlack) {
  uint64_t start = MachineNowNs();
  FlashColourZero();
  // 128 equal steps, each a 6 ms wait plus one BIOS call and four port accesses; the waits alone
  // come to 768 ms.
  EXPECT_EQ(MachineNowNs() - start, 2 * 64 * (6 * NsPerMs + BiosCallNs + 4 * PortAccessNs));
  EXPECT_EQ(GetDacEntry(0), (DacColour{0, 0, 0}));
}

TEST_F(PicturesTest, PictureBStartedLateDrawsOneCopyAtTheTop) {
  SyncTicks.Reset(1400);
  PictureBScene();
  ExpectPaletteLoaded(PictureBPalette);
  EXPECT_EQ(std::memcmp(Screen + WidePictureOffset, PictureB, WidePictureBytes), 0);
  EXPECT_EQ(Screen[WidePictureOffset + WidePictureBytes], Sentinel);
  EXPECT_EQ(Screen[WidePictureOffset - 1], Sentinel);
  // The field holds the next position, not the last one used: one copy at position 0 leaves it at
  // 1.
  EXPECT_EQ(Pictures.pictureBJitter, 1);
}

TEST_F(PicturesTest, PictureBShakesAndSmearsItsEdges) {
  StartTestTicks(1290);
  PictureBScene();
  // The screen is the last three copies laid over each other, oldest first.
  int last = (Pictures.pictureBJitter + 2) % 3;
  std::vector<uint8_t> want(65536, Sentinel);
  // Position j starts j rows lower. With the field at 1, last is 0 and the copies are laid in the
  // order 1, 2, 0, so the newest covers the others except at the edges they leave exposed.
  for (int i = 2; i >= 0; --i) {
    int j = (last + 3 - i) % 3;
    std::memcpy(want.data() + (40 + j) * 320 - 3, PictureB, WidePictureBytes);
  }
  EXPECT_EQ(std::memcmp(Screen, want.data(), 65536), 0);
  // Ten ticks of copies at 2.6 ms each: the shake runs at period speed.
  EXPECT_GT(MachineNowNs(), 150 * NsPerMs);
}

TEST_F(PicturesTest, PictureCDrawsSixtyThreeRowsAndAlwaysEndsBlack) {
  for (bool esc : {false, true}) {
    FreshSceneMachine(esc ? 0 : 3100);
    std::memset(Screen, Sentinel, 65536);
    if (esc) KeyboardPostScanCode(ScanEsc);
    PictureCScene();
    EXPECT_TRUE(RectShows(Screen, PictureC, 200, 63, 55, 65));
    for (int x = 55; x < 255; ++x) ASSERT_EQ(Screen[128 * 320 + x], Sentinel) << "row 63 is not drawn";
    EXPECT_EQ(Screen[65 * 320 + 54], Sentinel);
    EXPECT_EQ(Screen[65 * 320 + 255], Sentinel);
    EXPECT_EQ(GetDacEntry(0), (DacColour{0, 0, 0}));
    // Entry 0 is left out because the closing flash has turned it black; the rest of the palette
    // stays loaded.
    for (int i = 1; i < 255; ++i) ASSERT_EQ(Vga.dac[i][0], PictureCPalette[3 * i]);
  }
}

TEST_F(PicturesTest, CreditsJitterCyclesThroughFivePositionsAndCarriesOver) {
  for (int frame = 0; frame < 12; ++frame) {
    // Relies on the jitter being 0 on a fresh machine. Twelve frames visit each position at least
    // twice and wrap from 4 back to 0.
    int k = frame % 5;
    CreditsFrame();
    EXPECT_TRUE(RectShows(Screen, PictureE, 80, 64, 0, 70)) << frame;
    EXPECT_TRUE(RectShows(Screen, PictureD, 200, 75, 110 + k, 65 + k)) << frame;
    EXPECT_EQ(Pictures.creditsJitter, (k + 1) % 5);
  }
  // Nothing outside the union of the rectangles.
  for (int o = 0; o < 65536; ++o) {
    int x = o % 320, y = o / 320;
    bool e = x < 80 && y >= 70 && y < 134;
    // PictureD's corner runs from (110, 65) to (114, 69), so its 200 x 75 copies together reach
    // column 313 and row 143.
    bool d = x >= 110 && x < 314 && y >= 65 && y < 144;
    if (!e && !d) {
      ASSERT_EQ(Screen[o], Sentinel) << x << "," << y;
    }
  }
}

TEST_F(PicturesTest, PictureEAloneAtItsPlace) {
  DrawPictureE();
  EXPECT_TRUE(RectShows(Screen, PictureE, 80, 64, 0, 70));
  EXPECT_EQ(Screen[69 * 320], Sentinel);
  EXPECT_EQ(Screen[70 * 320 + 80], Sentinel);
  EXPECT_EQ(Screen[134 * 320], Sentinel);
}

TEST(PictureScenes, FramesOnTheHeadlessClock) {
  DemoRun run = RunWholeDemo({1100, 2950}, 5110);
  ASSERT_TRUE(run.atTick.count(1100) && run.atTick.count(2950));
  // PictureB shaking: copies cover offsets 12,797 to 55,036 and nothing else.
  const ScreenShot& b = run.atTick.at(1100);
  for (int o = 0; o < 64000; ++o) {
    if (o < 12797 || o >= 13437 + 41600) {
      ASSERT_EQ(b.pixels[o], 0) << "offset " << o;
    }
  }
  for (int i = 0; i < 255; ++i) ASSERT_EQ(b.dac[i][1], PictureBPalette[3 * i + 1]);
  // PictureC alone.
  const ScreenShot& c = run.atTick.at(2950);
  std::vector<uint8_t> want(64000, 0);
  for (int r = 0; r < 63; ++r) std::memcpy(want.data() + (65 + r) * 320 + 55, PictureC + r * 200, 200);
  EXPECT_EQ(std::memcmp(c.pixels.data(), want.data(), 64000), 0);
  // Colour 0 is black when the scene after PictureC starts.
  ASSERT_TRUE(run.atStep.count(13));
  EXPECT_EQ(run.atStep.at(13).dac[0][0] + run.atStep.at(13).dac[0][1] + run.atStep.at(13).dac[0][2], 0);
  // Credits, as the loop leaves them after its last whole frame: PictureE and
  // PictureD under the grey-blue ramp.
  ASSERT_TRUE(run.atStep.count(21));
  const ScreenShot& d = run.atStep.at(21);
  EXPECT_GE(d.tick, 5100);
  EXPECT_TRUE(RectShows(d.pixels.data(), PictureE, 80, 64, 0, 70));
  // How many frames fit before the end decides the final jitter, so a match at one of the five
  // positions is enough.
  bool placed = false;
  for (int k = 0; k < 5; ++k)
    placed = placed || RectShows(d.pixels.data(), PictureD, 200, 75, 110 + k, 65 + k);
  EXPECT_TRUE(placed);
  EXPECT_EQ(d.dac[100][0], 25);
  EXPECT_EQ(d.dac[100][2], 36);
}

}  // namespace
