// The software mixer stepped one output sample at a time: step tables, sample ends, offsets, tick length,
// guards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "board/machine.h"
#include "player/module.h"
#include "player/module_builder.h"
#include "player/player.h"
#include "player/player_control.h"
#include "player/software_mixer.h"
#include "player/tick_engine.h"
#include "test_support.h"

namespace {

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SelectDevice(DeviceDac, 0x378)); }
  // What StartPlayback does for the software devices, without taking the timer:
  // the test plays the interrupt, one output sample per call.
  void Start(const ModuleBuilder& m, uint16_t rate = 44100) {
    std::vector<uint8_t> bytes = m.Build();
    ASSERT_TRUE(LoadModuleFromMemory(bytes.data(), bytes.size()));
    Mixer.rate = rate;
    MixerStart(rate);
    TickEngineStart();
  }
  uint8_t Sample(int n = 1) {
    uint8_t v = 0;
    for (int i = 0; i < n; ++i) v = MixNextSample();
    return v;
  }
  int Row() { return PlayerPosition.Peek() & 0xFF; }
  MixChannel Mix(int c) { return MixChannelAt(c); }
  ChannelState& Ch(int c) { return TickEngine.channels[static_cast<size_t>(c)]; }
  TestMachine machine{{.player = true}};
};

std::vector<int8_t> Constant(size_t n, int8_t v) {
  return std::vector<int8_t>(n, v);
}

TEST_F(MixerTest, StepTableRows) {
  Mixer.rate = 44100;
  BuildStepTables();
  struct Row {
    int period;
    uint16_t stepInt, stepFrac;
  } rows[] = {
      {856, 0, 6156},       {428, 0, 12315}, {214, 0, 24630},
      {113, 0, 46643},      {109, 0, 48355},  // the last period that fits the signed intermediate
      {108, 0xFFFF, 16949},                   // overflowed, as the original's table is
      {1023, 0, 5152},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Mixer.stepInt[static_cast<size_t>(r.period)], r.stepInt) << r.period;
    EXPECT_EQ(Mixer.stepFrac[static_cast<size_t>(r.period)], r.stepFrac) << r.period;
  }
  Mixer.rate = 22050;  // half the rate, twice the step
  BuildStepTables();
  EXPECT_EQ(Mixer.stepFrac[428], 24630);
}

TEST_F(MixerTest, MixesFourChannelsIntoTheTopByteAndStepsInSixteenSixteen) {
  ModuleBuilder m;
  m.samples[0].data = Constant(4000, 100);
  m.samples[1].data = Constant(4000, -100);
  m.samples[1].volume = 32;
  m.SetCell(0, 0, 0, 1, 428, 0, 0);
  m.SetCell(0, 0, 1, 2, 856, 0, 0);
  Start(m);
  // 100 x 64 - 100 x 32 = 3,200: top byte 12, as unsigned 8Ch.
  EXPECT_EQ(Sample(), 0x8C);
  Sample(999);
  EXPECT_EQ(Mix(0).Position(), 1000u * 12315 / 65536);
  EXPECT_EQ(Mix(0).Fraction(), 1000u * 12315 % 65536);
  EXPECT_EQ(Mix(1).Position(), 1000u * 6156 / 65536);
  // One channel alone at full scale and full volume reaches a quarter of the DAC's range.
  ModuleBuilder loud;
  loud.samples[0].data = Constant(4000, -128);
  loud.SetCell(0, 0, 0, 1, 428, 0, 0);
  Start(loud);
  EXPECT_EQ(Sample(), 0x80 - 32);
}

TEST_F(MixerTest, EmptySamplePlaysItsOneSilentByteAndStops) {
  ModuleBuilder m;
  m.samples[1].data = Constant(4000, 50);
  m.SetCell(0, 0, 0, 1, 428, 0, 0);  // sample 1 is empty
  m.SetCell(0, 1, 0, 2, 428, 0, 0);
  Start(m);
  EXPECT_EQ(Sample(), 0x80);
  EXPECT_EQ(Mix(0).PlayEnd(), 1);
  // At 12,315/65,536 a sample the position leaves byte 0 at the sixth output sample.
  Sample(4);
  EXPECT_TRUE(Ch(0).active);
  Sample();
  EXPECT_FALSE(Ch(0).active);
  EXPECT_EQ(Ch(0).outputVolume, 0);
  EXPECT_EQ(Mix(0).Position(), 0);
  EXPECT_EQ(Mix(0).StepInt() | Mix(0).StepFrac(), 0);
  // Silent until the next note, which plays again.
  for (uint8_t v = 0x80; Row() == 0;) {
    ASSERT_EQ(v, 0x80);
    v = Sample();
  }
  EXPECT_TRUE(Ch(0).active);
  EXPECT_EQ(Sample(), 0x80 + 50 * 64 / 256);
}

TEST_F(MixerTest, SampleOffsetBeyondThePlayEndEndsOrLoopsAtTheNextSample) {
  ModuleBuilder m;
  m.samples[0].data = Constant(512, 60);
  m.samples[1].data = Constant(512, 60);
  m.samples[1].loopStart = 50;  // bytes 100..299
  m.samples[1].loopLength = 100;
  m.SetCell(0, 0, 0, 1, 428, 0x9, 0x04);  // offset 1,024: past both
  m.SetCell(0, 0, 1, 2, 428, 0x9, 0x04);
  Start(m);
  // Nothing past the sample's block is mixed.
  EXPECT_EQ(Sample(), 0x80);
  EXPECT_FALSE(Ch(0).active);
  EXPECT_TRUE(Ch(1).active);
  EXPECT_EQ(Mix(1).Position(), 100);
  EXPECT_EQ(Sample(), static_cast<uint8_t>(0x80 + 60 * 64 / 256));
  // An offset inside the sample just moves the position; the fraction stays.
  ModuleBuilder inside;
  inside.samples[0].data = Constant(2048, 60);
  inside.SetCell(0, 0, 0, 1, 428, 0, 0);
  inside.SetCell(0, 1, 0, 0, 0, 0x9, 0x04);
  Start(inside);
  while (Row() == 0) Sample();
  EXPECT_GE(Mix(0).Position(), 1024);
  EXPECT_LT(Mix(0).Position(), 1026);
  EXPECT_TRUE(Ch(0).active);
}

TEST_F(MixerTest, LoopedSampleWrapsToItsLoopStart) {
  ModuleBuilder m;
  m.samples[0].data = SquareWave(200, 20);
  m.samples[0].loopStart = 50;  // bytes 100..199
  m.samples[0].loopLength = 50;
  m.SetCell(0, 0, 0, 1, 113, 0, 0);
  Start(m);
  for (int i = 0; i < 5000; ++i) {
    Sample();
    ASSERT_LT(Mix(0).Position(), 200);
    if (i > 200) {
      ASSERT_GE(Mix(0).Position(), 100);
    }
  }
  EXPECT_TRUE(Ch(0).active);
}

TEST_F(MixerTest, TempoSetsTheTickLengthInSamples) {
  struct Case {
    int tempo;
    int samples;
  } cases[] = {{0, 882}, {125, 882}, {152, 725}, {255, 432}, {32, 3445}};
  for (const Case& c : cases) {
    ModuleBuilder m;
    m.songLength = 1;
    m.SetCell(0, 0, 0, 0, 0, 0xF, 1);  // speed 1: a row every tick
    if (c.tempo) m.SetCell(0, 0, 1, 0, 0, 0xF, c.tempo);
    Start(m);
    Sample();  // the first interrupt runs the first tick: row 0
    ASSERT_EQ(Row(), 0);
    for (int row = 1; row <= 2; ++row) {
      int n = 0;
      while (Row() != row && n < 10000) {
        Sample();
        ++n;
      }
      EXPECT_EQ(n, c.samples) << "tempo " << c.tempo << " row " << row;
    }
    EXPECT_EQ(SyncTicks.Peek(), 0);  // these devices never count SyncTicks
  }
}

TEST_F(MixerTest, LoudVolumesAndStrayPeriodsStayInsideTheTables) {
  // Set-volume above 64 plays at 64: no wrap of the sum, no negative factor.
  for (int volume : {0x40, 0x41, 0x7F, 0x80, 0xFF}) {
    ModuleBuilder m;
    m.samples[0].data = Constant(4000, 127);
    for (int c = 0; c < 4; ++c) m.SetCell(0, 0, c, 1, 428, 0xC, volume);
    Start(m);
    EXPECT_EQ(Sample(), 0xFF) << volume;  // 4 x 127 x 64 = 32,512
  }
  // Fine slides without limits take the period past both ends of the table.
  ModuleBuilder m;
  m.samples[0].data = Constant(60000, 10);
  m.SetCell(0, 0, 0, 1, 856, 0xF, 1);
  m.SetCell(0, 0, 1, 1, 113, 0, 0);
  for (int r = 1; r < 20; ++r) {
    m.SetCell(0, r, 0, 0, 0, 0xE, 0x2F);  // +15 a row: 1,141 at the end
    m.SetCell(0, r, 1, 0, 0, 0xE, 0x1F);  // -15 a row: -172 at the end
  }
  Start(m);
  while (Row() != 19) Sample();
  Sample();
  EXPECT_GT(Ch(0).period, 1023);
  EXPECT_LT(Ch(1).period, 1);
  EXPECT_EQ(Mix(0).StepFrac(), Mixer.stepFrac[1023]);
  EXPECT_EQ(Mix(1).StepInt(), Mixer.stepInt[1]);
  EXPECT_EQ(Mix(1).StepFrac(), Mixer.stepFrac[1]);
  for (int i = 0; i < 2000; ++i) {
    Sample();
    ASSERT_LT(Mix(0).Position(), Mix(0).dataBytes);
    ASSERT_LT(Mix(1).Position(), Mix(1).dataBytes);
  }
}

// The fuzzer's seeds reach every effect, offsets past the end and the 15-sample
// slots without data; the embedded module is a whole song. Sanitizer builds watch every read.
TEST_F(MixerTest, SeedModulesAndTheSongPlayThroughTheMixer) {
  std::filesystem::path corpus = std::filesystem::path(DEMO_SOURCE_DIR) / "fuzz" / "corpus";
  std::vector<std::filesystem::path> files{corpus / "ok-effects.mod", corpus / "ok-fifteen.mod",
                                           corpus / "ok-flt4.mod",
                                           std::filesystem::path(DEMO_SOURCE_DIR) / "assets" / "module.mod"};
  for (const auto& file : files) {
    ASSERT_TRUE(LoadModule(file.string().c_str())) << file;
    Mixer.rate = 44100;
    MixerStart(44100);
    TickEngineStart();
    int audible = 0;
    for (int i = 0; i < 300 * 882; ++i) audible += Sample() != 0x80;
    EXPECT_GT(audible, 0) << file;
  }
}

// A rate of 0 would divide by zero in the step tables: they stay empty, and a tick still spans a sample.
TEST_F(MixerTest, RateZeroGivesEmptyStepTablesAndOneSamplePerTick) {
  ModuleBuilder m;
  m.samples[0].data = Constant(4000, 100);
  m.SetCell(0, 0, 0, 1, 428, 0, 0);
  Start(m, 0);
  for (int p = 1; p < StepTableSize; ++p) {
    ASSERT_EQ(Mixer.stepInt[static_cast<size_t>(p)] | Mixer.stepFrac[static_cast<size_t>(p)], 0) << p;
  }
  EXPECT_EQ(Mixer.samplesPerTick, 1);
  Sample(7);
  EXPECT_EQ(Row(), 1);  // speed 6: a row every six samples
  EXPECT_EQ(Mix(0).Position(), 0);
}

TEST_F(MixerTest, WithoutAModuleTheOutputIsSilence) {
  Mixer.rate = 44100;
  MixerStart(44100);
  TickEngineStart();
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(Sample(), 0x80);
  EXPECT_EQ(Mixer.sampleCountdown, 882 - (2000 - 1) % 882);  // the first sample ran a tick
}

}  // namespace
