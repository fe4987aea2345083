// End scene: strip columns, the boundary columns, the drops and their trails, timing, and the end of the
// demo.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/resources.h"
#include "scene_test_support.h"
#include "scenes/end_scene.h"
#include "scenes/scenes.h"
#include "vga/palette.h"

namespace {

constexpr uint8_t Sentinel = 0xEE;

// What the end scene leaves in display memory, from the picture alone:
// columns 30..105 lowered by 11 with their top row trailing above them.
std::vector<uint8_t> ExpectedEndWord(std::vector<uint8_t> screen) {
  for (int x = 0; x < 160; ++x) {
    bool lowered = x >= 30 && x <= 105;
    int drop = lowered ? 11 : 0;
    // A lowered column repeats its top pixel in rows 80..90, and the picture itself then fills
    // rows 91..133. A column that stays put fills rows 80..122 and leaves the rows below as they
    // were.
    for (int d = 0; lowered && d < 11; ++d) screen[(80 + d) * 320 + 85 + x] = EndPicture[x];
    for (int y = 0; y < 43; ++y) screen[(80 + y + drop) * 320 + 85 + x] = EndPicture[y * 160 + x];
  }
  return screen;
}

class EndSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshSceneMachine();
    std::memset(Screen, Sentinel, 65536);
  }
  void TearDown() override { MachineShutdown(); }
};

TEST_F(EndSceneTest, StripCopiesOnlyItsColumns) {
  struct Case {
    uint16_t first, last, drop;
  };
  // Both column bounds are inclusive, and 159 is the picture's last column. The case with drop 11
  // expects rows 80..90 to keep the fill, so a single strip draws no trail of its own.
  for (Case c : {Case{30, 52, 0}, Case{126, 159, 0}, Case{78, 105, 11}}) {
    std::memset(Screen, Sentinel, 65536);
    DrawEndStrip(c.first, c.last, c.drop);
    for (int o = 0; o < 65536; ++o) {
      int x = o % 320, y = o / 320;
      // The arithmetic is in int, so pixels left of or above the strip give negative values that
      // the range test rejects.
      int px = x - 85, py = y - 80 - c.drop;
      if (px >= c.first && px <= c.last && py >= 0 && py < 43) {
        ASSERT_EQ(Screen[o], EndPicture[py * 160 + px]) << x << "," << y;
      } else {
        ASSERT_EQ(Screen[o], Sentinel) << x << "," << y;
      }
    }
  }
}

TEST_F(EndSceneTest, WordEndsWithThreeLettersLoweredOnBlack) {
  // A marker in entry 255, checked after the scene: loading the palette must not reach that entry.
  Vga.dac[255][0] = 7;
  uint64_t start = MachineNowNs();
  EndScene();
  uint64_t took = MachineNowNs() - start;
  std::vector<uint8_t> want(Screen, Screen + 65536);
  std::memset(want.data(), Sentinel, want.size());
  want = ExpectedEndWord(want);
  EXPECT_EQ(std::memcmp(Screen, want.data(), 65536), 0);
  // Boundary columns 30 and 105 went down with letters 2 and 4.
  EXPECT_EQ(Screen[(80 + 11) * 320 + 85 + 30], EndPicture[30]);
  EXPECT_EQ(Screen[(80 + 11) * 320 + 85 + 105], EndPicture[105]);
  // Screen row 91 shows picture row 0 in the lowered columns, but picture row 11 in column 29,
  // which stayed in place.
  EXPECT_EQ(Screen[(80 + 11) * 320 + 85 + 29], EndPicture[11 * 160 + 29]);
  EXPECT_EQ(GetDacEntry(0), (DacColour{0, 0, 0}));
  for (int i = 1; i < 255; ++i) ASSERT_EQ(Vga.dac[i][1], EndPicturePalette[3 * i + 1]);
  EXPECT_EQ(Vga.dac[255][0], 7);
  // 5 x 34 + 64 flash steps of 15 ms, 33 drops of 1 s, and the BIOS calls.
  uint64_t delays = (5 * 34 + 64) * 15 * NsPerMs + 33 * NsPerSecond;
  EXPECT_GE(took, delays);
  EXPECT_LT(took, delays + 10 * NsPerMs);
  EXPECT_EQ(EndWord.drop[0], 11);
  EXPECT_EQ(EndWord.drop[2], 11);
}

TEST_F(EndSceneTest, FlashesLeaveGreyUntilTheLastLetter) {
  struct Watcher : MachineHost {
    std::vector<uint8_t> colourZero;
    // Samples only the red part of colour 0, once per retrace.
    void OnRetrace(uint64_t, uint64_t, uint32_t) override { colourZero.push_back(Vga.dac[0][0]); }
  } watcher;
  SetMachineHost(&watcher);
  EndScene();
  // The watcher is a local that is gone before TearDown runs, so the machine must let go of it
  // here.
  SetMachineHost(nullptr);
  // Retraces at 70 Hz: the reveal takes 3.51 s, the drops follow on black.
  const std::vector<uint8_t>& z = watcher.colourZero;
  ASSERT_GT(z.size(), 2500u);
  int greyHolds = 0;
  // Five letters take 5 x 34 x 15 ms = 2.55 s, about 178 retraces, so the first 175 all fall
  // before the sixth.
  for (size_t i = 0; i < 175; ++i) {
    ASSERT_GE(z[i], 30) << "letters 1..5 flash down to grey only, retrace " << i;
    greyHolds += z[i] == 30;
  }
  EXPECT_GT(greyHolds, 0);
  // Retrace 250 comes at about 3.57 s, just after the reveal's 3.51 s.
  for (size_t i = 250; i < z.size(); ++i) ASSERT_EQ(z[i], 0) << "retrace " << i;
}

TEST(EndSceneDemo, EscHeldRunsTheDemoToItsEndByItself) {
  DemoRun run = RunWholeDemo({}, -1, {EscSpan{0, -1}});
  EXPECT_FALSE(run.result.stopped);
  EXPECT_EQ(run.result.exitCode, 0);
  ASSERT_TRUE(run.atStep.count(22) && run.atStep.count(23));
  // The end scene keeps its full length even with Esc held.
  double seconds = static_cast<double>(run.atStep.at(23).timeNs - run.atStep.at(22).timeNs) / NsPerSecond;
  EXPECT_GT(seconds, 36.5);
  EXPECT_LT(seconds, 36.6);
  EXPECT_LT(run.atStep.at(23).tick, 5900) << "cut short so far that the final wait still sees 5900";
  const ScreenShot& last = run.atStep.at(23);
  std::vector<uint8_t> want(64000, 0);
  // The picture still standing from before fills columns 0..79 of rows 70..133. The word starts at
  // column 85, so neither covers the other.
  for (int r = 0; r < 64; ++r) std::memcpy(want.data() + (70 + r) * 320, PictureE + r * 80, 80);
  want.resize(65536, 0);
  want = ExpectedEndWord(want);
  EXPECT_EQ(std::memcmp(last.pixels.data(), want.data(), 64000), 0);
  // The sum is taken in int and cannot wrap, so it is 0 only if all three parts are.
  EXPECT_EQ(last.dac[0][0] + last.dac[0][1] + last.dac[0][2], 0);
}

TEST(EndSceneDemo, NormalRunHoldsTheLastPictureUntilEsc) {
  DemoRun run = RunWholeDemo({7300}, 7310);
  EXPECT_TRUE(run.result.stopped) << "nothing but Esc ends the final wait";
  ASSERT_TRUE(run.atStep.count(22) && run.atStep.count(23) && run.atTick.count(7300));
  EXPECT_GE(run.atStep.at(22).tick, 5100);
  EXPECT_GT(run.atStep.at(23).tick, 5900);
  // The page at tick 7300 must equal the one at the scene's end, so nothing is drawn during the
  // wait.
  EXPECT_EQ(run.atTick.at(7300).pixels, run.atStep.at(23).pixels);
}

}  // namespace
