// Noise tunnel: sine tables, the projected maps, both frame renderers and the five phases.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "board/machine.h"
#include "player/player.h"
#include "scenes/noise_tunnel.h"
#include "scenes/scenes.h"
#include "scenes/spiral_tunnel.h"
#include "test_support.h"
#include "vga/palette.h"
#include "vga/screen.h"

namespace {
class TunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.emplace();
    SetVideoMode(0x13);
    ReleaseNoiseTunnel();
    NoiseTunnel = {};
    SyncTicks.Reset(0);
  }
  void TearDown() override {
    ReleaseNoiseTunnel();
    ReleaseSpiralTunnel();
    SyncTicks.Reset(0);
    machine.reset();
  }
  std::optional<TestMachine> machine;
};

TEST(SineTables, TellingRowsOfBothTables) {
  static int32_t eighty[SineEntries], real6[SineEntries];
  FillSineTable(eighty);
  FillSineTableReal6(real6);
  // The step is 2 pi / 4095: index 1024 lies just past a quarter turn, 4095 is a whole one.
  struct Row {
    int k;
    int32_t s;
  } rows[] = {{0, 0},      {1, 101},       {512, 46350}, {1024, 65536},
              {2048, -50}, {3072, -65536}, {4095, 0},    {4064, -3116}};
  for (const Row& r : rows) {
    EXPECT_EQ(eighty[r.k], r.s) << r.k;
    EXPECT_EQ(real6[r.k], r.s) << r.k;
  }
}

TEST(TunnelMaps, CentreEdgesAndCoverage) {
  static int32_t sine[SineEntries];
  FillSineTable(sine);
  for (bool twisted : {false, true}) {
    SCOPED_TRACE(twisted);
    auto upper = std::make_unique<WorkBuffer>(), lower = std::make_unique<WorkBuffer>();
    ProjectTunnel(*upper, *lower, sine, twisted);
    // The centre (160, 100) is a lower-half pixel; radius 1 writes it last, depth byte 0.
    // Its last angle step there is 1020..1022 (1023 rounds onto the row below).
    EXPECT_EQ((*lower)[2 * 160 + 1], 0);
    EXPECT_EQ((*lower)[2 * 160], twisted ? 63 : 255);
    // (319, 100): radius 160 at angle steps 1..4 is the last to reach it: depth 4096 / 160.
    EXPECT_EQ((*lower)[2 * 319 + 1], 25);
    EXPECT_EQ((*lower)[2 * 319], twisted ? (160 + 4) / 16 : 1);
    // Every pixel is reached; only radii 1, 2, 4, 8, 16 give depth 0, so an
    // entry (0, 0) can only sit close to the centre.
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const WorkBuffer& map = y < 100 ? *upper : *lower;
        int e = 320 * (y % 100) + x;
        if (map[static_cast<uint16_t>(2 * e)] == 0 && map[static_cast<uint16_t>(2 * e + 1)] == 0) {
          ASSERT_LE((x - 160) * (x - 160) + (y - 100) * (y - 100), 17 * 17) << x << "," << y;
        }
      }
    // Nothing beyond the 64,000 map bytes is written.
    for (int o = 64000; o < 65536; ++o)
      ASSERT_EQ((*upper)[static_cast<uint16_t>(o)] | (*lower)[static_cast<uint16_t>(o)], 0);
  }
}

bool RowsBlack(const uint8_t* page, int first, int last) {
  for (int o = first * 320; o < (last + 1) * 320; ++o)
    if (page[o] != 0) return false;
  return true;
}

TEST_F(TunnelTest, NoiseFrameTablesBandsAndMotion) {
  BuildNoiseTunnel();
  RenderNoiseTunnelFrame();
  // WavePhase 0, k = 1: sine index 4064 (the difference wraps), S = -3116, w = floor(-3116 * 64 / 65536) =
  // -4.
  EXPECT_EQ(NoiseTunnel.angleOffsets[1], static_cast<uint16_t>(-4 * 256));
  EXPECT_EQ(NoiseTunnel.depthOffsets[1], static_cast<uint16_t>(-4));
  for (int k = 0; k < 128; ++k) ASSERT_EQ(NoiseTunnel.angleOffsets[k], NoiseTunnel.angleOffsets[k + 128]);
  EXPECT_EQ(NoiseTunnel.spinPhase, 2);
  EXPECT_EQ(NoiseTunnel.flyPhase, 3);
  EXPECT_EQ(NoiseTunnel.wavePhase, 5);
  EXPECT_TRUE(RowsBlack(Screen, 0, 24));
  EXPECT_TRUE(RowsBlack(Screen, 175, 199));
  EXPECT_FALSE(RowsBlack(Screen, 25, 25));
  EXPECT_FALSE(RowsBlack(Screen, 174, 174));
  EXPECT_EQ(std::memcmp(Screen, NoiseTunnel.frame->bytes, PageBytes), 0);
  // A pixel shows texel AngleOffsets[alpha] + DepthOffsets[delta] of the frame it was drawn in.
  NoiseTunnel.spinPhase = 0;
  NoiseTunnel.flyPhase = 0;
  RenderNoiseTunnelFrame();
  int e = 320 * 50 + 33;
  uint8_t alpha = (*NoiseTunnel.mapUpper)[static_cast<uint16_t>(2 * e)];
  uint8_t delta = (*NoiseTunnel.mapUpper)[static_cast<uint16_t>(2 * e + 1)];
  EXPECT_EQ(Screen[e], (*NoiseTunnel.texture)[static_cast<uint16_t>(NoiseTunnel.angleOffsets[alpha] +
                                                                    NoiseTunnel.depthOffsets[delta])]);
}

// Late in the phase the spin is near a turn: for most angle bytes SpinPhase + alpha passes 255 and must
// wrap to the texture's first columns, not carry into its row.
TEST_F(TunnelTest, BlueFrameSpinWrapsInsideTheColumnByte) {
  BuildNoiseTunnel();
  const uint8_t spin = 250, fly = 40;
  const int32_t wave = 1234;
  NoiseTunnel.spinPhase = spin;
  NoiseTunnel.flyPhase = fly;
  NoiseTunnel.wavePhase = wave;
  RenderBlueTunnelFrame();
  auto w = [&](int k) {
    int32_t s = NoiseTunnel.sine[((32 * (wave - k)) % 4096 + 4096) % 4096];
    return (s * 32) >> 16;  // floor(s * 32 / 65536)
  };
  int checked = 0, wrong = 0, firstWrong = -1;
  for (int e = 8000; e < 56000; ++e) {
    const WorkBuffer& map = e < 32000 ? *NoiseTunnel.mapUpper : *NoiseTunnel.mapLower;
    int entry = e < 32000 ? e : e - 32000;
    int alpha = map[static_cast<uint16_t>(2 * entry)], delta = map[static_cast<uint16_t>(2 * entry + 1)];
    if (spin + alpha < 256) continue;
    int angleOffset = 256 * w(alpha) + ((spin + alpha) & 255);
    int depthOffset = w(delta) + 256 * ((fly + delta) & 255);
    ++checked;
    if (Screen[e] != (*NoiseTunnel.texture)[static_cast<uint16_t>(angleOffset + depthOffset)] && wrong++ == 0)
      firstWrong = e;
  }
  EXPECT_GT(checked, 40000);
  EXPECT_EQ(wrong, 0) << "blue tunnel at spin phase 250: the spin must wrap inside the column byte; pixel "
                      << firstWrong % 320 << "," << firstWrong / 320 << " and " << wrong - 1
                      << " more differ";
}

TEST_F(TunnelTest, BothAnimationsRepeatEvery256Frames) {
  BuildNoiseTunnel();
  for (auto render : {&RenderNoiseTunnelFrame, &RenderBlueTunnelFrame}) {
    std::vector<uint8_t> first, half;
    render();
    first.assign(Screen, Screen + PageBytes);
    for (int n = 0; n < 256; ++n) {
      render();
      if (n == 127) half.assign(Screen, Screen + PageBytes);
    }
    EXPECT_NE(std::memcmp(half.data(), first.data(), PageBytes), 0);
    EXPECT_EQ(std::memcmp(Screen, first.data(), PageBytes), 0);
  }
}

// Records the colour of entry 255 at every retrace the scene passes.
struct PaletteRecorder : MachineHost {
  std::vector<DacColour> seen;
  void OnRetrace(uint64_t, uint64_t, uint32_t) override {
    static Frame frame;
    CaptureFrame(frame);
    seen.push_back({frame.dac[3 * 255], frame.dac[3 * 255 + 1], frame.dac[3 * 255 + 2]});
  }
};

TEST_F(TunnelTest, PhasesPastTheirMarksShowOneFrameEachAndTheMotionCarriesOn) {
  PaletteRecorder recorder;
  machine.reset();
  machine.emplace(TestMachineOptions{.host = &recorder});
  SetVideoMode(0x13);
  SyncTicks.Reset(3000);
  RunNoiseTunnel();
  // One retrace wait per frame, under blue, red, blue, red, blue.
  const DacColour blue{0, 0, 63}, red{63, 0, 0};
  EXPECT_EQ(recorder.seen, (std::vector<DacColour>{blue, red, blue, red, blue}));
  EXPECT_EQ(NoiseTunnel.spinPhase, 10);
  EXPECT_EQ(NoiseTunnel.wavePhase, 25);
  ASSERT_NE(NoiseTunnel.frame, nullptr);  // kept for the blue tunnel phase

  // Steps 13-15 as the timeline runs them, the plasma having used the screen in between.
  std::memset(Screen, 7, PageBytes);
  ClearScreen();
  SetBlueRamp();
  RenderBlueTunnelFrame();
  EXPECT_EQ(NoiseTunnel.spinPhase, 12);
  EXPECT_EQ(NoiseTunnel.flyPhase, 18);
  EXPECT_TRUE(RowsBlack(Screen, 0, 24));
  EXPECT_TRUE(RowsBlack(Screen, 175, 199));
  // Blue frame: the angle table walks the texture columns with k.
  EXPECT_EQ(NoiseTunnel.angleOffsets[7] & 255, (10 + 7) & 255);
  ReleaseNoiseTunnel();
  EXPECT_EQ(NoiseTunnel.frame, nullptr);
  RenderBlueTunnelFrame();  // after the release: draws nothing, reads nothing
  EXPECT_TRUE(RowsBlack(Screen, 0, 24));
  SetMachineHost(nullptr);
}

// Heap blocks can come back dirty: both tunnels' work buffers start zeroed (the frame and map tails past
// 64,000 bytes are read through wrapping offsets but never written), a second build gives the first one's
// blocks back (the sanitizer build reports a leak otherwise), and a renderer without buffers keeps the pace.
TEST_F(TunnelTest, WorkBuffersStartZeroedAndASecondBuildGivesTheFirstBack) {
  struct Kind {
    const char* name;
    void (*build)();
    void (*render)();
    void (*release)();
    WorkBuffer** buffers[4];
  } kinds[] = {
      {"noise tunnel",
       BuildNoiseTunnel,
       RenderNoiseTunnelFrame,
       ReleaseNoiseTunnel,
       {&NoiseTunnel.frame, &NoiseTunnel.mapUpper, &NoiseTunnel.mapLower, &NoiseTunnel.texture}},
      {"spiral tunnel",
       BuildSpiralTunnel,
       RenderSpiralFrame,
       ReleaseSpiralTunnel,
       {&SpiralTunnel.frame, &SpiralTunnel.mapUpper, &SpiralTunnel.mapLower, &SpiralTunnel.texture}},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    std::memset(Screen, 7, PageBytes);
    uint64_t t = MachineNowNs();
    k.render();  // before any build
    EXPECT_TRUE(InRetrace(MachineNowNs()));
    EXPECT_GT(MachineNowNs(), t);
    for (uint32_t o = 0; o < PageBytes; ++o) ASSERT_EQ(Screen[o], 7) << o;

    k.build();
    for (WorkBuffer** b : k.buffers) std::memset((*b)->bytes, 0xEE, sizeof(*b)->bytes);
    k.build();
    for (int i = 0; i < 3; ++i) {
      const WorkBuffer& b = **k.buffers[i];
      for (uint32_t o = PageBytes; o < sizeof b.bytes; ++o)
        ASSERT_EQ(b.bytes[o], 0) << "buffer " << i << " offset " << o;
    }
    k.release();
    for (WorkBuffer** b : k.buffers) EXPECT_EQ(*b, nullptr);
  }
}

TEST(TunnelTexels, EveryEntryTakesItsTexelThroughBothTables) {
  // Random maps, tables and texture, lengths that are not a multiple of the wide loop's
  // eight, the texture's last bytes and the tables' last entries included.
  auto texture = std::make_unique<WorkBuffer>();
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (uint8_t& b : texture->bytes) b = static_cast<uint8_t>(next() >> 24);
  uint16_t angle[256], depth[256];
  for (int k = 0; k < 256; ++k) {
    angle[k] = static_cast<uint16_t>(next() >> 16);
    depth[k] = static_cast<uint16_t>(next() >> 16);
  }
  angle[255] = 0xFFFF;
  depth[255] = 0;
  std::vector<uint8_t> map(2 * 1003);
  for (uint8_t& b : map) b = static_cast<uint8_t>(next() >> 24);
  for (size_t e = 0; e < 40; ++e) map[2 * e] = map[2 * e + 1] = 0;  // blank entries
  map[100] = map[101] = 255;
  for (bool skipBlank : {false, true}) {
    for (int n : {0, 1, 7, 8, 9, 1003}) {
      std::vector<uint8_t> out(1003, 0xAB);
      MapTexels(map.data(), angle, depth, *texture, out.data(), n, skipBlank);
      for (int e = 0; e < 1003; ++e) {
        uint8_t alpha = map[2 * e], delta = map[2 * e + 1];
        uint8_t want = e >= n || (skipBlank && alpha == 0 && delta == 0)
                           ? 0xAB
                           : texture->bytes[static_cast<uint16_t>(angle[alpha] + depth[delta])];
        ASSERT_EQ(out[e], want) << "entry " << e << " of " << n << (skipBlank ? ", blanks skipped" : "");
      }
    }
  }
}
}  // namespace
