// Spiral tunnel: the bounce, the rows each extreme leaves undrawn, skipped (0, 0) entries, the partial copy.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/machine.h"
#include "player/player.h"
#include "scenes/scenes.h"
#include "scenes/spiral_tunnel.h"
#include "vga/palette.h"
#include "vga/screen.h"
#include "test_support.h"

namespace {
class SpiralTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.emplace();
    SetVideoMode(0x13);
    ReleaseSpiralTunnel();
    SpiralTunnel = {};
    SyncTicks.Reset(0);
  }
  void TearDown() override {
    ReleaseSpiralTunnel();
    SyncTicks.Reset(0);
    machine.reset();
  }
  std::optional<TestMachine> machine;
};

constexpr uint8_t Marker = 0xEE;

bool AllEqual(const uint8_t* bytes, int first, int last, uint8_t value) {
  for (int o = first; o <= last; ++o)
    if (bytes[o] != value) return false;
  return true;
}

TEST_F(SpiralTest, SetUpAndTheBounceTriangle) {
  BuildSpiralTunnel();
  EXPECT_EQ(GetDacEntry(255), (DacColour{0, 0, 63}));
  EXPECT_EQ(GetDacEntry(4), (DacColour{0, 0, 1}));
  std::vector<int> offsets;
  for (int frame = 1; frame <= 248; ++frame) {
    RenderSpiralFrame();
    offsets.push_back(SpiralTunnel.bounceOffset);
  }
  EXPECT_EQ(offsets[0], 1);
  EXPECT_EQ(offsets[30], 31);
  EXPECT_EQ(offsets[31], 30);
  EXPECT_EQ(offsets[92], -31);
  EXPECT_EQ(offsets[93], -30);
  EXPECT_EQ(offsets[123], 0);
  EXPECT_EQ(offsets[123 + 124], 0);
  for (int v : offsets) ASSERT_TRUE(v >= -31 && v <= 31);
  EXPECT_EQ(SpiralTunnel.flyPhase, static_cast<uint8_t>(248 * 10));
  // The texel row moves 10 per frame and nothing turns.
  EXPECT_EQ(SpiralTunnel.angleOffsets[200], 200);
  EXPECT_EQ(SpiralTunnel.depthOffsets[3], static_cast<uint16_t>(256 * ((247 * 10 + 3) & 255)));
}

// One frame drawn at the given offset into a frame buffer and screen full of markers.
void FrameAt(int16_t offsetBefore, int16_t step) {
  std::memset(SpiralTunnel.frame->bytes, Marker, sizeof SpiralTunnel.frame->bytes);
  std::memset(Screen, Marker, 65536);
  SpiralTunnel.bounceOffset = offsetBefore;
  SpiralTunnel.bounceStep = step;
  RenderSpiralFrame();
}

TEST_F(SpiralTest, ExtremesLeaveTheirRowsUndrawnAndOnlyTheWindowIsCopied) {
  BuildSpiralTunnel();
  const uint8_t* frame = SpiralTunnel.frame->bytes;
  FrameAt(30, 1);
  ASSERT_EQ(SpiralTunnel.bounceOffset, 31);
  // Up by 31 rows: the top 31 rows of the upper half wrap to 55,616..65,535;
  // the lower half ends at 54,079, so window row 169 is not redrawn.
  EXPECT_FALSE(AllEqual(frame, 55616, 55616 + 319, Marker));
  EXPECT_TRUE(AllEqual(frame, 54080, 55615, Marker));
  EXPECT_TRUE(AllEqual(Screen, 169 * 320, 169 * 320 + 319, Marker));
  EXPECT_FALSE(AllEqual(Screen, 168 * 320, 168 * 320 + 319, Marker));

  FrameAt(-30, -1);
  ASSERT_EQ(SpiralTunnel.bounceOffset, -31);
  // Down by 31: the last 8,384 lower-half entries wrap to 0..8,383; row 30 is not redrawn.
  EXPECT_FALSE(AllEqual(frame, 0, 319, Marker));
  EXPECT_TRUE(AllEqual(frame, 8384, 9919, Marker));
  EXPECT_TRUE(AllEqual(Screen, 30 * 320, 30 * 320 + 319, Marker));
  EXPECT_FALSE(AllEqual(Screen, 31 * 320, 31 * 320 + 319, Marker));

  // Only rows 30..169 reach the screen; the rest keeps what was there.
  EXPECT_TRUE(AllEqual(Screen, 0, SpiralWindowStart - 1, Marker));
  EXPECT_TRUE(AllEqual(Screen, SpiralWindowStart + SpiralWindowBytes, 65535, Marker));
  EXPECT_EQ(std::memcmp(Screen + SpiralWindowStart, frame + SpiralWindowStart, SpiralWindowBytes), 0);
}

TEST_F(SpiralTest, EntriesLeftAtZeroAreNeverDrawn) {
  BuildSpiralTunnel();
  FrameAt(-1, 1);  // offset 0: entry e is frame byte e
  int skipped = 0;
  for (int half = 0; half < 2; ++half) {
    const WorkBuffer& map = half == 0 ? *SpiralTunnel.mapUpper : *SpiralTunnel.mapLower;
    for (int e = 0; e < 32000; ++e) {
      bool zero = map[static_cast<uint16_t>(2 * e)] == 0 && map[static_cast<uint16_t>(2 * e + 1)] == 0;
      if (!zero) continue;
      ++skipped;
      EXPECT_EQ(SpiralTunnel.frame->bytes[32000 * half + e], Marker) << half << ":" << e;
    }
  }
  // The twisted angle byte leaves a few centre pixels at (0, 0).
  EXPECT_GT(skipped, 0);
}

TEST_F(SpiralTest, SceneShowsAFrameAfterItsMarkAndReleasesEverything) {
  SyncTicks.Reset(4300);
  ClearScreen();
  RunSpiralTunnel();
  EXPECT_EQ(SpiralTunnel.frame, nullptr);
  EXPECT_EQ(SpiralTunnel.texture, nullptr);
  EXPECT_EQ(SpiralTunnel.bounceOffset, 1);  // exactly one frame
  EXPECT_EQ(SpiralTunnel.flyPhase, 10);
  EXPECT_TRUE(AllEqual(Screen, 0, SpiralWindowStart - 1, 0));
  EXPECT_TRUE(AllEqual(Screen, SpiralWindowStart + SpiralWindowBytes, PageBytes - 1, 0));
  EXPECT_FALSE(AllEqual(Screen, 100 * 320, 100 * 320 + 319, 0));
}
}  // namespace
