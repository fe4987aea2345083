// Opening countdown: strip placement and cost, and the strips shown at their ticks on the headless clock.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/resources.h"
#include "scene_test_support.h"
#include "scenes/countdown.h"

namespace {

// Compares the 90 x 20 window at (230, 180) with a strip stored row by row, and gives up at the
// first differing pixel. strip[0] belongs at (230, 180) and strip[1799] at (319, 199).
bool StripShown(const ScreenShot& s, const uint8_t* strip) {
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 90; ++x)
      if (s.At(230 + x, 180 + y) != strip[x + 90 * y]) return false;
  return true;
}

TEST(CountdownStrip, CoversTheBottomRightCornerExactlyAndChargesItsBytes) {
  FreshSceneMachine();
  std::memset(Screen, 0xEE, 65536);
  std::vector<uint8_t> strip(1800);
  // A row of 90 is no multiple of 7, so each row starts at a different value from the one above
  // and a wrong stride shows. The zeros must overwrite the 0xEE fill like any other value.
  for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>(i % 7);  // zeros included
  uint64_t before = MachineNowNs();
  DrawCountdownStrip(strip.data());
  EXPECT_EQ(MachineNowNs() - before, 1800 * DisplayByteNsTimes16 / 16);
  int changed = 0;
  for (int o = 0; o < 65536; ++o) {
    int x = o % 320, y = o / 320;
    // Offsets from 64,000 up also divide into rows past 180: 64,230 gives x = 230, y = 200. The
    // bound counts them as outside, so they must keep the fill.
    bool inside = o < 64000 && x >= 230 && y >= 180;
    if (inside) {
      ASSERT_EQ(Screen[o], strip[(x - 230) + 90 * (y - 180)]) << x << "," << y;
      ++changed;
    } else {
      ASSERT_EQ(Screen[o], 0xEE) << "offset " << o;
    }
  }
  EXPECT_EQ(changed, 1800);
  MachineShutdown();
}

TEST(CountdownScene, StripsFollowTheMusicInTheirShownOrder) {
  DemoRun run = RunWholeDemo({30, 100, 170, 250}, 270);
  ASSERT_EQ(run.atTick.size(), 4u);
  struct Case {
    int32_t tick;
    const uint8_t* strip;
  };
  for (Case c : {Case{30, CountdownThrees}, Case{100, CountdownTwos}, Case{170, CountdownOnes},
                 Case{250, CountdownZeros}}) {
    const ScreenShot& s = run.atTick.at(c.tick);
    EXPECT_TRUE(StripShown(s, c.strip)) << "tick " << c.tick;
    // The strip alone: every pixel outside it is index 0, and 0 is black.
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (x < 230 || y < 180) {
          ASSERT_EQ(s.At(x, y), 0) << "tick " << c.tick << " at " << x << "," << y;
        }
    // The comparison ends at entry 254; entry 255 is not checked here.
    for (int i = 0; i < 255; ++i)
      for (int k = 0; k < 3; ++k) ASSERT_EQ(s.dac[i][k], CountdownPalette[3 * i + k]);
  }
  EXPECT_EQ(run.atTick.at(100).At(229, 190), 0);
}

TEST(CountdownScene, EscHeldPassesAllFourStripsAtOnce) {
  DemoRun run = RunWholeDemo({}, 40, {EscSpan{0, -1}});
  ASSERT_TRUE(run.atStep.count(2));
  const ScreenShot& fadeStart = run.atStep.at(2);
  // Even when the strips are rushed through, the last one must be left on screen.
  EXPECT_TRUE(StripShown(fadeStart, CountdownZeros));
  // Four strips and their polls: well under a tick.
  EXPECT_LT(fadeStart.timeNs - run.atStep.at(1).timeNs, 2 * NsPerMs);
}

}  // namespace
