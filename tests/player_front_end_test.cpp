// What the player offers a front end: the song's length from the tick engine alone, position jumps and
// channel mutes while it plays, the status it reads.
#include <gtest/gtest.h>

#include "driver/resources.h"
#include "player/module.h"
#include "player/module_builder.h"
#include "player/player.h"
#include "player/player_control.h"
#include "player/song_scan.h"
#include "player/tick_engine.h"
#include "test_support.h"

namespace {

// One note per position on channel 0, speed 2: a pattern is 128 ticks.
std::vector<uint8_t> ThreePositions() {
  ModuleBuilder m;
  m.samples[0].data = SquareWave(64, 32);
  m.samples[0].loopStart = 0;
  m.samples[0].loopLength = 32;
  for (int p = 0; p < 3; ++p) {
    m.SetCell(p, 0, 0, 1, 428, 0xF, 2);
    m.order[static_cast<size_t>(p)] = static_cast<uint8_t>(p);
  }
  m.SetCell(1, 0, 1, 0, 0, 0xF, 150);  // position 1 sets tempo 150 (60 Hz)
  m.songLength = 3;
  return m.Build();
}

uint64_t CountsNs(uint64_t counts) {
  return static_cast<uint64_t>(static_cast<Uint128>(counts) * NsPerSecond / 1193182);
}

struct Loaded {
  explicit Loaded(uint16_t device, const std::vector<uint8_t>& bytes)
      : machine({.gusBasePort = device == DeviceGus ? Gf1DefaultBasePort : uint16_t{0},
                 .dacPort = device == DeviceDac ? DacDefaultPort : uint16_t{0},
                 .player = true}) {
    ok = SelectDevice(device, device == DeviceGus ? Gf1DefaultBasePort : DacDefaultPort) &&
         LoadModuleFromMemory(bytes.data(), bytes.size());
  }
  TestMachine machine;
  bool ok = false;
};

TEST(SongPass, TimesOnePassAsEachDevicePlaysIt) {
  std::vector<uint8_t> embedded(ModuleImage, ModuleImage + ModuleImageSize);
  struct Case {
    const char* name;
    uint16_t device;
    std::vector<uint8_t> bytes;
    uint32_t ticks;
    uint64_t ns;
  } cases[] = {
      // The GUS takes a new tempo from the next interrupt on; the first tick's count is the 50 Hz one.
      {"embedded on the GUS", DeviceGus, embedded, 5952, CountsNs(23863 + 5951ull * 19886)},
      {"three positions on the GUS", DeviceGus, ThreePositions(), 384,
       CountsNs(129ull * 23863 + 255ull * TimerCountFor(60))},
      // The mixer's ticks are counts of sample interrupts (27 input clocks), a new tempo at once.
      {"three positions on the DAC", DeviceDac, ThreePositions(), 384,
       CountsNs((128ull * 882 + 256ull * (882 * 125 / 150)) * 27)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded m(c.device, c.bytes);
    ASSERT_TRUE(m.ok);
    TickEngineState before = TickEngine;
    SongPass pass = MeasureSongPass(c.device, 44100, 3600 * NsPerSecond);
    EXPECT_TRUE(pass.comesBack);
    EXPECT_EQ(pass.backTo, 0);
    EXPECT_EQ(pass.ticks, c.ticks);
    EXPECT_EQ(pass.passNs, c.ns);
    EXPECT_EQ(pass.positionStartNs[0], 0);
    EXPECT_GT(pass.positionStartNs[1], 0);
    EXPECT_EQ(pass.positionStartNs[c.bytes == embedded ? 31 : 3], -1);
    EXPECT_TRUE(TickEngine == before);  // the engine is as the scan found it

    // Played for real, the song comes round exactly when the scan said.
    StartPlayback(44100);
    IdleUntilNextEvent();
    uint64_t first = MachineNowNs();
    while ((PlayerPosition.Load() >> 16) == 0) IdleUntilNextEvent();
    EXPECT_NEAR(static_cast<double>(MachineNowNs() - first), static_cast<double>(pass.passNs), 1e9 / 44100);
    StopPlayback();
  }
}

TEST(SongPass, ASongThatNeverComesBackRunsToTheHorizon) {
  ModuleBuilder m;
  m.samples[0].data = SquareWave(64, 32);
  for (int row = 0; row < 64; ++row) m.SetCell(0, row, 0, 0, 0, 0xE, 0x61);
  std::vector<uint8_t> bytes = m.Build();
  Loaded loaded(DeviceGus, bytes);
  ASSERT_TRUE(loaded.ok);
  SongPass pass = MeasureSongPass(DeviceGus, 44100, 60 * NsPerSecond);
  EXPECT_FALSE(pass.comesBack);
  EXPECT_GE(pass.passNs, 60 * NsPerSecond);
  EXPECT_LT(pass.passNs, 61 * NsPerSecond);
}

TEST(PlayerFrontEnd, JumpsGoWhereAskedAndOnlyTheEndCountsAsTheSongComingRound) {
  std::vector<uint8_t> bytes = ThreePositions();
  Loaded m(DeviceGus, bytes);
  ASSERT_TRUE(m.ok);
  EXPECT_FALSE(JumpToPosition(1));  // nothing plays yet
  StartPlayback(44100);
  auto tickUntil = [](auto done) {
    for (int i = 0; i < 2000 && !done(); ++i) IdleUntilNextEvent();
  };
  tickUntil([] { return ReadPlayerStatus().row == 5; });
  struct Step {
    int jumpTo;
    int position;
    int loops;
  } steps[] = {
      {2, 2, 0},              // forward
      {0, 0, 0},              // back to the start: not the song coming round
      {-1, 0, 0},             // before the start: the start
      {1, 1, 0},  {3, 0, 1},  // past the last position: the song's own end, position 0 next
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.jumpTo);
    ASSERT_TRUE(JumpToPosition(s.jumpTo));
    IdleUntilNextEvent();
    PlayerStatus st = ReadPlayerStatus();
    EXPECT_EQ(st.position, s.position);
    EXPECT_EQ(st.row, 0);
    EXPECT_EQ(st.pattern, s.position);
    EXPECT_EQ(st.loops, s.loops);
    tickUntil([] { return ReadPlayerStatus().row == 3; });
  }
  EXPECT_EQ(ReadPlayerStatus().speed, 2);
  StopPlayback();
}

TEST(PlayerFrontEnd, AMutedChannelPlaysOnAtVolumeZero) {
  std::vector<uint8_t> bytes = ThreePositions();
  Loaded m(DeviceDac, bytes);
  ASSERT_TRUE(m.ok);
  SetChannelMuted(0, true);  // before the start: taken at the start
  StartPlayback(44100);
  for (int i = 0; i < 5; ++i) DelayMs(20);
  const ChannelState& ch = TickEngine.channels[0];
  EXPECT_TRUE(ch.active);
  EXPECT_EQ(ch.volume, 64);
  EXPECT_EQ(ch.outputVolume, 0);
  SetChannelMuted(0, false);
  DelayMs(40);
  EXPECT_EQ(ch.outputVolume, 64);
  SetChannelMuted(0, true);
  DelayMs(40);
  EXPECT_EQ(ch.outputVolume, 0);
  EXPECT_EQ(TickEngine.channels[1].outputVolume, 0);  // never triggered, whatever the mute
  StopPlayback();
}

}  // namespace
