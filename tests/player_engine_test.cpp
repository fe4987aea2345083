// The tick engine stepped one interrupt at a time: effects, rows and positions, and what reaches the card.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/machine.h"
#include "devices/gus.h"
#include "player/gus_driver.h"
#include "player/gus_output.h"
#include "player/module.h"
#include "player/module_builder.h"
#include "player/player.h"
#include "player/player_control.h"
#include "player/software_mixer.h"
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

// The two outputs that run the tick engine: the GUS driver, and the software mixer (one output sample
// per timer interrupt, a tick every 882 of them at 44,100 Hz).
enum class Output { Gus, Mixer };

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { Use(Output::Gus); }
  // The machine and the player as at program start, with the output selected.
  void Use(Output o) {
    output = o;
    machine.Rebuild();
    if (o == Output::Gus) {
      ASSERT_TRUE(SelectDevice(DeviceGus, DevicePort(Device::Gus)));
      OutPort8(DevicePort(Device::Gus, 0x103), 0x4C);
      OutPort8(DevicePort(Device::Gus, 0x105), 0x03);
    } else {
      ASSERT_TRUE(SelectDevice(DeviceDac, DevicePort(Device::Dac)));
    }
  }
  void Start(const ModuleBuilder& m) {
    std::vector<uint8_t> bytes = m.Build();
    ASSERT_TRUE(LoadModuleFromMemory(bytes.data(), bytes.size()));
    if (output == Output::Mixer) {
      // What StartPlayback does for the software devices, without taking the timer.
      Mixer.rate = 44100;
      MixerStart(44100);
    }
    TickEngineStart();
  }
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      if (output == Output::Gus) {
        // The card plays on between ticks; the handler runs as the interrupt would, one tick at a time.
        DelayMs(20);
        GusTimerHandler();
      } else {
        // Output samples up to and including the one whose interrupt ran the next tick.
        do {
          MixNextSample();
        } while (Mixer.sampleCountdown != Mixer.samplesPerTick);
      }
    }
  }
  // Whether channel 0's voice sounds at the pitch of this period: the card's frequency register, or the
  // mixer's position step.
  ::testing::AssertionResult Sounds(int period) {
    if (output == Output::Gus) {
      uint16_t want = GusFrequencyValue(static_cast<uint16_t>(period));
      if (Gf1.voices[0].frequency == want) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure()
             << "card frequency " << Gf1.voices[0].frequency << ", period " << period << " is " << want;
    }
    const MixChannel m = MixChannelAt(0);
    size_t p = static_cast<size_t>(period);
    if (m.StepInt() == Mixer.stepInt[p] && m.StepFrac() == Mixer.stepFrac[p])
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "mixer step " << m.StepInt() << ":" << m.StepFrac() << ", period "
                                         << period << " is " << Mixer.stepInt[p] << ":" << Mixer.stepFrac[p];
  }
  // How far channel 0's voice has played into the channel's sample, in bytes (negative on the card when the
  // voice still plays an earlier sample).
  int PlayedBytes() {
    if (output == Output::Mixer) return MixChannelAt(0).Position();
    uint32_t start = Module.samples[static_cast<size_t>(Ch(0).currentSample)].startAddress;
    return static_cast<int>((Gf1.voices[0].position >> 9) - start);
  }
  ChannelState& Ch(int c) { return TickEngine.channels[static_cast<size_t>(c)]; }
  const SongState& Song() { return TickEngine.song; }
  // Position and row of the row being played (a break or loop command may already have changed the fields).
  std::pair<int, int> At() {
    int32_t v = PlayerPosition.Peek();
    return {(v >> 8) & 0xFF, v & 0xFF};
  }
  Output output = Output::Gus;
  TestMachine machine{{.dacPort = DacDefaultPort, .player = true}};
  TempDir dir;
};

// Channel 0 over a few rows at speed 6, on both outputs: after each tick the channel's period and volume,
// the pitch the voice sounds at, and whether the note started afresh at that tick. -1 is not checked.
struct EffectCase {
  const char* name;
  std::vector<Cell> rows;          // channel 0's cells of rows 0, 1, ...
  std::vector<int> period = {};    // channel period
  std::vector<int> volume = {};    // channel volume
  std::vector<int> sounding = {};  // the period whose pitch the voice has
  // 1: the voice started from the sample's start at this tick, 0: it played on
  std::vector<int> restarted = {};
};

TEST_F(EngineTest, EffectTable) {
  // Six ticks a row: the values of row 1 start at index 6, those of row 2 at index 12.
  const EffectCase cases[] = {
      {"portamento up",
       {{1, 428, 0x1, 4}},
       {428, 424, 420, 416, 412, 408},
       {},
       {428, 424, 420, 416, 412, 408}},
      {"portamento up stops at 113", {{1, 120, 0x1, 5}}, {120, 115, 113, 113}, {}, {120, 115, 113, 113}},
      {"portamento down stops at 856", {{1, 808, 0x2, 30}}, {808, 838, 856, 856}, {}, {}},
      {"fine portamento up", {{1, 428, 0xE, 0x13}}, {425, 425, 425}, {}, {425, 425, 425}},
      {"fine portamento down", {{1, 428, 0xE, 0x23}}, {431, 431}, {}, {431}},
      {"tone portamento keeps the voice",
       {{1, 428, 0, 0}, {0, 404, 0x3, 8}},
       {428, 428, 428, 428, 428, 428, 428, 420, 412, 404, 404, 404},
       {},
       {428, -1, -1, -1, -1, -1, 428, 420, 412, 404, 404, 404},
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"tone portamento to a higher pitch stops at its target",
       {{1, 428, 0, 0}, {0, 404, 0x3, 10}},
       {428, 428, 428, 428, 428, 428, 428, 418, 408, 404, 404, 404},
       {},
       {-1, -1, -1, -1, -1, -1, 428, 418, 408, 404, 404, 404}},
      {"tone portamento to a lower pitch stops at its target",
       {{1, 404, 0, 0}, {0, 428, 0x3, 10}},
       {404, 404, 404, 404, 404, 404, 404, 414, 424, 428, 428, 428},
       {},
       {-1, -1, -1, -1, -1, -1, 404, 414, 424, 428, 428, 428}},
      {"tone portamento aims at the finetune-0 period whatever the sample's finetune",
       {{3, 428, 0, 0}, {0, 404, 0x3, 8}},  // finetune -1: C-2 is 431, C#2 407
       {431, 431, 431, 431, 431, 431, 431, 423, 415, 407, 404, 404},
       {},
       {431, -1, -1, -1, -1, -1, 431, 423, 415, 407, 404, 404}},
      {"tone portamento with volume slide (5) runs both",
       {{1, 428, 0, 0}, {0, 404, 0x3, 2}, {0, 0, 0x5, 0x01}},
       {428, 428, 428, 428, 428, 428, 428, 426, 424, 422, 420, 418, 418, 416, 414, 412, 410, 408},
       {40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 39, 38, 37, 36, 35},
       {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 418, 418, 416, 414, 412, 410, 408},
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"arpeggio", {{1, 428, 0x0, 0x37}}, {428, 428, 428, 428, 428, 428}, {}, {428, 360, 285, 428, 360, 285}},
      {"arpeggio leaves its last note sounding into the next row",
       {{1, 428, 0x0, 0x37}, {0, 0, 0, 0}},
       {},
       {},
       {428, 360, 285, 428, 360, 285, 285, 285}},
      {"arpeggio stays inside the period table", {{1, 113, 0x0, 0xFF}}, {}, {}, {113, 113, 113, 113}},
      {"finetune byte above 15 uses its low four bits", {{3, 428, 0, 0}}, {431}, {40}, {431}},
      {"vibrato", {{1, 428, 0x4, 0x84}}, {428, 428, 428, 428, 428, 428}, {}, {428, 428, 433, 435, 433, 428}},
      {"vibrato leaves its last pitch sounding into the next row",
       {{1, 428, 0x4, 0x44}, {0, 0, 0, 0}},
       {},
       {},
       {428, 428, 431, 433, 435, 435, 435, 435}},
      {"vibrato with volume slide (6) runs both",
       {{1, 428, 0x4, 0x84}, {0, 0, 0x6, 0x20}},
       {428, 428, 428, 428, 428, 428, 428, 428, 428, 428, 428, 428},
       {40, 40, 40, 40, 40, 40, 40, 42, 44, 46, 48, 50},
       {428, 428, 433, 435, 433, 428, 428, 423, 421, 423, 428, 433}},
      {"a new note starts the vibrato from its beginning",
       {{1, 428, 0x4, 0x84}, {1, 428, 0x4, 0}},
       {},
       {},
       {428, 428, 433, 435, 433, 428, 428, 428, 433, 435, 433, 428},
       {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
      {"volume slide down", {{1, 428, 0xA, 0x04}}, {}, {40, 36, 32, 28, 24, 20}, {}},
      {"volume slide up stops at 64", {{1, 428, 0xA, 0xF0}}, {}, {40, 55, 64, 64}, {}},
      {"volume slide with both nibbles slides up", {{1, 428, 0xA, 0x24}}, {}, {40, 42, 44, 46, 48, 50}, {}},
      {"set volume", {{1, 428, 0xC, 0x20}}, {}, {32, 32}, {}},
      {"set volume above 64 is kept", {{1, 428, 0xC, 0x50}}, {}, {80, 80}, {}},
      {"fine volume up", {{1, 428, 0xE, 0xA5}}, {}, {45, 45}, {}},
      {"fine volume up stops at 64",
       {{1, 428, 0xC, 60}, {0, 0, 0xE, 0xA8}},
       {},
       {60, -1, -1, -1, -1, -1, 64, 64},
       {}},
      {"fine volume down", {{1, 428, 0xE, 0xB5}}, {}, {35, 35}, {}},
      {"tremolo", {{1, 428, 0x7, 0x84}}, {}, {40, 40, 51, 55, 51, 40}, {}},
      {"tremolo starts from the default volume",
       {{1, 428, 0xC, 0x10}, {0, 0, 0x7, 0x84}},
       {},
       {16, 16, 16, 16, 16, 16, 16, 40, 51},
       {}},
      {"a new note starts the tremolo from its beginning",
       {{1, 428, 0x7, 0x84}, {1, 428, 0x7, 0}},
       {},
       {40, 40, 51, 55, 51, 40, 40, 40, 51, 55, 51, 40},
       {}},
      {"note cut", {{1, 428, 0xE, 0xC2}}, {}, {40, 40, 0, 0}, {}},
      {"note cut at 0 silences from tick 1", {{1, 428, 0xE, 0xC0}}, {}, {40, 0, 0}, {}},
      {"retrigger every second tick", {{1, 428, 0xE, 0x92}}, {}, {}, {}, {1, 0, 1, 0, 1, 0}},
      {"retrigger without a note in the cell starts nothing",
       {{1, 428, 0, 0}, {0, 0, 0xE, 0x92}},
       {},
       {},
       {},
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"retrigger every tick", {{1, 428, 0xE, 0x91}}, {}, {}, {}, {1, 1, 1, 1, 1, 1}},
      {"note delay without a sample number keeps the volume",
       {{1, 428, 0xC, 0x10}, {0, 404, 0xE, 0xD3}},
       {428, 428, 428, 428, 428, 428, 428, 428, 428, 404, 404, 404},
       {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
       {428, -1, -1, -1, -1, -1, 428, 428, 428, 404, 404, 404},
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
      {"note delay with a sample number takes its volume at once and its note late",
       {{1, 428, 0xC, 0x10}, {2, 404, 0xE, 0xD3}},
       {428, 428, 428, 428, 428, 428, 428, 428, 428, 404, 404, 404},
       {16, 16, 16, 16, 16, 16, 20, 20, 20, 20, 20, 20},
       {428, -1, -1, -1, -1, -1, 428, 428, 428, 404, 404, 404},
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
      {"tone portamento with a new sample switches it",
       {{1, 428, 0, 0}, {2, 404, 0x3, 8}},
       {},
       {40, 40, 40, 40, 40, 40, 20, 20},
       {428, -1, -1, -1, -1, -1, 428, 420},
       {1, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (Output o : {Output::Gus, Output::Mixer}) {
    for (const EffectCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (o == Output::Gus ? " (GUS)" : " (mixer)"));
      Use(o);
      ModuleBuilder m = BaseSong();
      for (size_t r = 0; r < c.rows.size(); ++r) {
        const Cell& cell = c.rows[r];
        m.SetCell(0, static_cast<int>(r), 0, cell.sample, cell.period, cell.effect, cell.parameter);
      }
      Start(m);
      size_t ticks = std::max({c.period.size(), c.volume.size(), c.sounding.size(), c.restarted.size()});
      for (size_t t = 0; t < ticks; ++t) {
        Tick();
        if (t < c.period.size() && c.period[t] >= 0) {
          EXPECT_EQ(Ch(0).period, c.period[t]) << "tick " << t;
        }
        if (t < c.volume.size() && c.volume[t] >= 0) {
          EXPECT_EQ(Ch(0).volume, c.volume[t]) << "tick " << t;
        }
        if (t < c.sounding.size() && c.sounding[t] >= 0) {
          EXPECT_TRUE(Sounds(c.sounding[t])) << "tick " << t;
        }
        if (t < c.restarted.size() && c.restarted[t] >= 0) {
          // A tick of 20 ms plays about 165 bytes at these periods; a fresh start is at most a few bytes in.
          EXPECT_EQ(PlayedBytes() >= 0 && PlayedBytes() < 8, c.restarted[t] == 1)
              << "tick " << t << ": " << PlayedBytes() << " bytes in";
        }
      }
    }
  }
}

TEST_F(EngineTest, CardVolumeFollowsTheChannel) {
  ModuleBuilder m = BaseSong();
  m.SetCell(0, 0, 0, 1, 428, 0xC, 0x50);  // above 64: the floor level
  m.SetCell(0, 0, 1, 0, 0, 0xC, 0x30);    // volume set, no note ever: written 0
  m.SetCell(0, 0, 2, 2, 428, 0, 0);
  m.samples[3].data = SquareWave(2000, 20);
  m.samples[3].volume = 60;
  m.SetCell(0, 0, 3, 4, 428, 0xE, 0xA8);  // fine volume up past 64: held at 64, the loudest level
  Start(m);
  Tick();
  EXPECT_EQ(Gf1.voices[0].volume, 0xAA00);
  EXPECT_EQ(Gf1.voices[3].volume, 0xEB70) << "fine volume up past 64 must sound the card's loudest level";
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
  uint32_t eoi = Pic.eoiCount;
  Tick();
  EXPECT_EQ(At(), std::make_pair(0, 0));
  EXPECT_EQ(SyncTicks.Peek(), 1);
  EXPECT_EQ(Pic.eoiCount, eoi + 1);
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

// A pattern delay and a speed command on one row: whichever comes later in channel order wins.
TEST_F(EngineTest, PatternDelayAndSpeedOnOneRow) {
  struct Case {
    const char* name;
    Cell ch0, ch1;
    int rowTicks;   // ticks row 0 lasts
    int nextSpeed;  // the speed of row 1
  } cases[] = {
      {"delay, then speed: the new speed replaces the stretched one for this row only",
       {0, 0, 0xE, 0xE1},
       {0, 0, 0xF, 0x03},
       3,
       6},
      {"speed, then delay: the new speed is stretched and stays", {0, 0, 0xF, 0x03}, {0, 0, 0xE, 0xE1}, 6, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(Output::Gus);
    ModuleBuilder m = BaseSong();
    m.SetCell(0, 0, 0, c.ch0.sample, c.ch0.period, c.ch0.effect, c.ch0.parameter);
    m.SetCell(0, 0, 1, c.ch1.sample, c.ch1.period, c.ch1.effect, c.ch1.parameter);
    Start(m);
    Tick(c.rowTicks);
    EXPECT_EQ(At(), std::make_pair(0, 0));
    Tick();
    EXPECT_EQ(At(), std::make_pair(0, 1));
    EXPECT_EQ(Song().speed, c.nextSpeed);
  }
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
