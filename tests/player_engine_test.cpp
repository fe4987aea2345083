// The tick engine stepped one interrupt at a time: effects, rows and positions, and what reaches the card.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gus.h"
#include "platform/machine.h"
#include "player/gus_driver.h"
#include "player/module.h"
#include "player/module_builder.h"
#include "player/player.h"
#include "player/player_control.h"
#include "player/gus_output.h"
#include "player/tick_engine.h"
#include "test_support.h"

namespace {

struct Cell {
  int sample = 0, period = 0, effect = 0, parameter = 0;
};

ModuleBuilder BaseSong() {
  ModuleBuilder m;
  m.samples[0].data = SquareWave(4000, 40);
  m.samples[0].volume = 40;
  m.samples[1].data = SquareWave(2000, 20);
  m.samples[1].volume = 20;
  m.samples[2].data = SquareWave(2000, 20);
  m.samples[2].volume = 40;
  m.samples[2].finetune = 0x1F;
  m.songLength = 3;
  m.order[0] = 0;
  m.order[1] = 1;
  m.order[2] = 2;
  m.SetCell(2, 63, 3, 0, 0, 0, 0);
  return m;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectDevice(DeviceGus, 0x220));
    OutPort8(0x220 + 0x103, 0x4C);
    OutPort8(0x220 + 0x105, 0x03);
  }
  void Start(const ModuleBuilder& m) {
    std::vector<uint8_t> bytes = m.Build();
    ASSERT_TRUE(LoadModuleFromMemory(bytes.data(), bytes.size()));
    TickEngineStart();
  }
  void Tick(int n = 1) {
    // The card plays on between ticks; the handler runs as the interrupt would, one tick at a time.
    for (int i = 0; i < n; ++i) {
      DelayMs(20);
      GusTimerHandler();
    }
  }
  ChannelState& Ch(int c) { return TickEngine.channels[static_cast<size_t>(c)]; }
  const SongState& Song() { return TickEngine.song; }
  // Position and row of the row being played (a break or loop command may already have changed the fields).
  std::pair<int, int> At() {
    int32_t v = PlayerPosition.Peek();
    return {(v >> 8) & 0xFF, v & 0xFF};
  }
  TestMachine machine{{.player = true}};
  TempDir dir;
};

// One channel, one or two rows at speed 6: period, volume and the card's pitch per tick.
struct EffectCase {
  const char* name;
  Cell row0;
  Cell row1;
  std::vector<int> period;      // channel period after each tick (-1: not checked)
  std::vector<int> volume;      // channel volume after each tick
  std::vector<int> cardPeriod;  // the period whose frequency the card has (-1: not checked)
};

TEST_F(EngineTest, EffectTable) {
  const EffectCase cases[] = {
      {"portamento up",
       {1, 428, 0x1, 4},
       {},
       {428, 424, 420, 416, 412, 408},
       {},
       {428, 424, 420, 416, 412, 408}},
      {"portamento up stops at 113", {1, 120, 0x1, 5}, {}, {120, 115, 113, 113}, {}, {120, 115, 113, 113}},
      {"portamento down stops at 856", {1, 808, 0x2, 30}, {}, {808, 838, 856, 856}, {}, {}},
      {"fine portamento up", {1, 428, 0xE, 0x13}, {}, {425, 425, 425}, {}, {425, 425, 425}},
      {"fine portamento down", {1, 428, 0xE, 0x23}, {}, {431, 431}, {}, {431}},
      {"tone portamento keeps the voice",
       {1, 428, 0, 0},
       {0, 404, 0x3, 8},
       {428, 428, 428, 428, 428, 428, 428, 420, 412, 404, 404, 404},
       {},
       {428, -1, -1, -1, -1, -1, 428, 420, 412, 404, 404, 404}},
      {"arpeggio",
       {1, 428, 0x0, 0x37},
       {},
       {428, 428, 428, 428, 428, 428},
       {},
       {428, 360, 285, 428, 360, 285}},
      {"arpeggio stays inside the period table", {1, 113, 0x0, 0xFF}, {}, {}, {}, {113, 113, 113, 113}},
      {"finetune byte above 15 uses its low four bits", {3, 428, 0, 0}, {}, {431}, {40}, {431}},
      {"vibrato",
       {1, 428, 0x4, 0x84},
       {},
       {428, 428, 428, 428, 428, 428},
       {},
       {428, 428, 433, 435, 433, 428}},
      {"volume slide down", {1, 428, 0xA, 0x04}, {}, {}, {40, 36, 32, 28, 24, 20}, {}},
      {"volume slide up stops at 64", {1, 428, 0xA, 0xF0}, {}, {}, {40, 55, 64, 64}, {}},
      {"set volume", {1, 428, 0xC, 0x20}, {}, {}, {32, 32}, {}},
      {"set volume above 64 is kept", {1, 428, 0xC, 0x50}, {}, {}, {80, 80}, {}},
      {"fine volume up", {1, 428, 0xE, 0xA5}, {}, {}, {45, 45}, {}},
      {"fine volume down", {1, 428, 0xE, 0xB5}, {}, {}, {35, 35}, {}},
      {"tremolo", {1, 428, 0x7, 0x84}, {}, {}, {40, 40, 51, 55, 51, 40}, {}},
      {"tremolo starts from the default volume",
       {1, 428, 0xC, 0x10},
       {0, 0, 0x7, 0x84},
       {},
       {16, 16, 16, 16, 16, 16, 16, 40, 51},
       {}},
      {"note cut", {1, 428, 0xE, 0xC2}, {}, {}, {40, 40, 0, 0}, {}},
      {"note cut at 0 silences from tick 1", {1, 428, 0xE, 0xC0}, {}, {}, {40, 0, 0}, {}},
      {"tone portamento with a new sample switches it",
       {1, 428, 0, 0},
       {2, 404, 0x3, 8},
       {},
       {40, 40, 40, 40, 40, 40, 20, 20},
       {428, -1, -1, -1, -1, -1, 428, 420}},
  };
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder m = BaseSong();
    m.SetCell(0, 0, 0, c.row0.sample, c.row0.period, c.row0.effect, c.row0.parameter);
    m.SetCell(0, 1, 0, c.row1.sample, c.row1.period, c.row1.effect, c.row1.parameter);
    Start(m);
    size_t ticks = std::max({c.period.size(), c.volume.size(), c.cardPeriod.size()});
    for (size_t t = 0; t < ticks; ++t) {
      Tick();
      if (t < c.period.size() && c.period[t] >= 0) {
        EXPECT_EQ(Ch(0).period, c.period[t]) << "tick " << t;
      }
      if (t < c.volume.size() && c.volume[t] >= 0) {
        EXPECT_EQ(Ch(0).volume, c.volume[t]) << "tick " << t;
      }
      if (t < c.cardPeriod.size() && c.cardPeriod[t] >= 0) {
        EXPECT_EQ(Gf1.voices[0].frequency, GusFrequencyValue(static_cast<uint16_t>(c.cardPeriod[t])))
            << "tick " << t;
      }
    }
  }
}

TEST_F(EngineTest, CardVolumeFollowsTheChannel) {
  ModuleBuilder m = BaseSong();
  m.SetCell(0, 0, 0, 1, 428, 0xC, 0x50);  // above 64: the floor level
  m.SetCell(0, 0, 1, 0, 0, 0xC, 0x30);    // volume set, no note ever: written 0
  m.SetCell(0, 0, 2, 2, 428, 0, 0);
  Start(m);
  Tick();
  EXPECT_EQ(Gf1.voices[0].volume, 0xAA00);
  EXPECT_EQ(Ch(1).volume, 0x30);
  EXPECT_EQ(Gf1.voices[1].volume, 0);
  EXPECT_EQ(Gf1.voices[2].volume, GusVolumeValue(20));
  EXPECT_EQ(Gf1.voices[2].pan, 12);
  EXPECT_EQ(Gf1.voices[2].control, 0x00);  // unlooped sample: runs once
}

TEST_F(EngineTest, RetriggerAndSampleOffsetRestartTheVoice) {
  ModuleBuilder m = BaseSong();
  m.SetCell(0, 0, 0, 1, 428, 0xE, 0x93);
  m.SetCell(0, 0, 1, 1, 428, 0xE, 0x90);  // E90 retriggers nothing
  m.SetCell(0, 1, 0, 0, 0, 0x9, 0x02);    // offset without a note
  Start(m);
  uint32_t start = Module.samples[0].startAddress;
  Tick(3);
  EXPECT_GT(Gf1.voices[0].position >> 9, start + 10);
  Tick();  // tick 3: retriggered
  EXPECT_LT(Gf1.voices[0].position >> 9, start + 5);
  EXPECT_GT(Gf1.voices[1].position >> 9, start + 10);
  Tick(3);  // row 1, tick 0
  EXPECT_GE(Gf1.voices[0].position >> 9, start + 512);
  EXPECT_LT(Gf1.voices[0].position >> 9, start + 520);
}

TEST_F(EngineTest, NoteDelayPlaysLateOrNever) {
  ModuleBuilder m = BaseSong();
  m.SetCell(0, 0, 0, 1, 428, 0xE, 0xD2);
  m.SetCell(0, 0, 1, 1, 428, 0xE, 0xD0);
  m.SetCell(0, 0, 2, 1, 428, 0xE, 0xD9);
  Start(m);
  Tick();
  for (int c = 0; c < 3; ++c) {
    EXPECT_FALSE(Ch(c).active) << c;
    EXPECT_EQ(Ch(c).volume, 40) << c;  // only the default volume
  }
  Tick(2);
  EXPECT_TRUE(Ch(0).active);
  EXPECT_EQ(Ch(0).period, 428);
  Tick(3);
  EXPECT_FALSE(Ch(1).active);
  EXPECT_FALSE(Ch(2).active);
}

TEST_F(EngineTest, RowsAndPositionsFollowTheSongAndWrap) {
  ModuleBuilder m = BaseSong();
  Start(m);
  EXPECT_EQ(SyncTicks.Peek(), 0);
  uint32_t eoi = Pit.eoiCount;
  Tick();
  EXPECT_EQ(At(), std::make_pair(0, 0));
  EXPECT_EQ(SyncTicks.Peek(), 1);
  EXPECT_EQ(Pit.eoiCount, eoi + 1);
  Tick(6 * 64 - 1);
  EXPECT_EQ(At(), std::make_pair(0, 63));
  Tick();
  EXPECT_EQ(At(), std::make_pair(1, 0));
  Tick(6 * 64 * 2);
  EXPECT_EQ(At(), std::make_pair(0, 0));  // after the last position comes the first
  EXPECT_EQ(Song().songLoops, 1);
  EXPECT_EQ(SyncTicks.Peek(), 1 + 6 * 64 * 3);
}

TEST_F(EngineTest, SpeedAndTempo) {
  struct Case {
    int parameter;
    int ticksPerRow;
    uint32_t divisor;
  } cases[] = {{0x03, 3, 0},     {0x01, 1, 0},     {0x00, 1, 0},     {0x7D, 6, 23863}, {0x98, 6, 19886},
               {0xFF, 6, 11697}, {0x20, 6, 65536}, {0x2F, 6, 65536}, {0x30, 6, 62799}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    ModuleBuilder m = BaseSong();
    m.SetCell(0, 0, 1, 0, 0, 0xF, c.parameter);
    Start(m);
    Tick();
    Tick(c.ticksPerRow - 1);
    EXPECT_EQ(At().second, 0);
    Tick();
    EXPECT_EQ(At().second, 1);
    if (c.divisor) {
      EXPECT_EQ(PitDivisor(), c.divisor);
    }
  }
}

TEST_F(EngineTest, BreaksAndJumps) {
  struct Case {
    const char* name;
    Cell ch0, ch1;
    std::pair<int, int> next;  // position and row after row 0
  } cases[] = {
      {"break to row 12", {0, 0, 0xD, 0x12}, {}, {1, 12}},
      {"break past the pattern goes to row 0", {0, 0, 0xD, 0x64}, {}, {1, 0}},
      {"break with a high low digit", {0, 0, 0xD, 0x0F}, {}, {1, 15}},
      {"jump", {0, 0, 0xB, 2}, {}, {2, 0}},
      {"jump to the start", {0, 0, 0xB, 0}, {}, {0, 0}},
      {"jump past the song restarts it", {0, 0, 0xB, 0x40}, {}, {0, 0}},
      {"jump to the song length restarts it", {0, 0, 0xB, 3}, {}, {0, 0}},
      {"break after jump keeps its row", {0, 0, 0xB, 2}, {0, 0, 0xD, 0x05}, {2, 5}},
      {"jump after break plays row 0", {0, 0, 0xD, 0x05}, {0, 0, 0xB, 2}, {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder m = BaseSong();
    m.SetCell(0, 0, 0, c.ch0.sample, c.ch0.period, c.ch0.effect, c.ch0.parameter);
    m.SetCell(0, 0, 1, c.ch1.sample, c.ch1.period, c.ch1.effect, c.ch1.parameter);
    Start(m);
    Tick(7);  // the commands act on row 0; the row after it shows where they led
    EXPECT_EQ(At(), c.next);
  }
}

TEST_F(EngineTest, PatternDelayStretchesOneRowOnce) {
  ModuleBuilder m = BaseSong();
  m.SetCell(0, 0, 0, 1, 428, 0xE, 0xE1);
  m.SetCell(0, 0, 1, 0, 0, 0xE, 0xE2);  // a second delay on the row is ignored
  m.SetCell(0, 0, 2, 1, 428, 0xA, 0x01);
  Start(m);
  Tick(12);
  EXPECT_EQ(At(), std::make_pair(0, 0));
  EXPECT_EQ(Ch(2).volume, 40 - 11);  // the slide ran on every later tick of the row
  Tick();
  EXPECT_EQ(At(), std::make_pair(0, 1));
  EXPECT_EQ(Song().speed, 6);
  Tick(6);
  EXPECT_EQ(At(), std::make_pair(0, 2));
}

TEST_F(EngineTest, PatternLoopRepeatsRows) {
  ModuleBuilder m = BaseSong();
  m.SetCell(0, 0, 0, 0, 0, 0xE, 0x60);
  m.SetCell(0, 2, 0, 0, 0, 0xE, 0x62);
  m.SetCell(0, 0, 1, 0, 0, 0xF, 1);
  Start(m);
  std::vector<int> rows;
  for (int i = 0; i < 10; ++i) {
    Tick();
    rows.push_back(At().second);
  }
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2, 3}));
}

TEST_F(EngineTest, WithoutAModuleTicksStillCount) {
  EXPECT_FALSE(LoadModule((dir.path / "missing.mod").string().c_str()));
  TickEngineStart();
  Tick(5);
  EXPECT_EQ(SyncTicks.Peek(), 5);
}

}  // namespace
