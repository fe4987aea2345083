// End to end: the embedded module on the GUS, the tempo switch, and the demo's opening rendered to WAV.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "board/machine.h"
#include "devices/gus.h"
#include "driver/resources.h"
#include "player/module.h"
#include "player/module_builder.h"
#include "player/player.h"
#include "player/player_control.h"
#include "player/tick_engine.h"
#include "test_support.h"

namespace {

std::vector<int16_t> ReadWav(const std::filesystem::path& file) {
  std::string bytes = ReadFile(file);
  std::vector<int16_t> samples;
  // The writer puts the samples after a 44-byte header.
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return samples;
  samples.resize((bytes.size() - 44) / 2);
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  return samples;
}

double Rms(const std::vector<int16_t>& s, size_t firstFrame, size_t frames) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = firstFrame * 2; i < (firstFrame + frames) * 2 && i < s.size(); ++i, ++n)
    sum += double(s[i]) * s[i];
  return n ? std::sqrt(sum / n) : 0.0;
}

class EmbeddedModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (dir.path / "1234.mod").string();
    ASSERT_TRUE(WriteBytes(path, std::vector<uint8_t>(ModuleImage, ModuleImage + ModuleImageSize)));
  }
  TestMachine machine{{.player = true}};
  TempDir dir;
  std::string path;
};

TEST_F(EmbeddedModuleTest, LoadsForTheGus) {
  ASSERT_TRUE(SelectDevice(DeviceGus, 0x220));
  ASSERT_TRUE(LoadModule(path.c_str()));
  EXPECT_EQ(Module.sampleCount, 31);
  EXPECT_EQ(Module.songLength, 31);
  EXPECT_EQ(Module.patternCount, 16);
  EXPECT_EQ(std::string(Module.title), "");
  EXPECT_EQ(Module.samples[0].startAddress, 16u);
  EXPECT_EQ(Module.samples[1].startAddress, 3190u);
  EXPECT_EQ(Module.samples[2].startAddress, 7144u);
  EXPECT_EQ(Module.samples[0].endAddress, 3189u);
  EXPECT_EQ(Module.samples[1].endAddress, 7143u);
  EXPECT_EQ(Module.samples[2].endAddress, 7235u);
  EXPECT_EQ(Module.samples[2].loopStartAddress, 7154u);
  for (int i = 3; i < 31; ++i) {
    EXPECT_EQ(Module.samples[static_cast<size_t>(i)].startAddress, 0u);
    EXPECT_EQ(Module.samples[static_cast<size_t>(i)].endAddress, 65535u);
  }
  // Every cell reaches the player as written: the note of its period (all of them notes of the table),
  // the sample number and the effect. Periods off the table are the loader tests' cells.
  const uint8_t* raw = ModuleImage + 1084;
  int notes = 0;
  for (int p = 0; p < 16; ++p) {
    for (int c = 0; c < 256; ++c) {
      const uint8_t* b = raw + p * 1024 + c * 4;
      int period = ((b[0] & 0x0F) << 8) | b[1];
      const uint8_t* cell = &Module.patterns[static_cast<size_t>(p)][static_cast<size_t>(c * 4)];
      ASSERT_EQ(cell[0], (b[0] & 0x10) | (b[2] >> 4)) << "pattern " << p << " cell " << c;
      ASSERT_EQ(cell[2], b[2] & 0x0F) << "pattern " << p << " cell " << c;
      ASSERT_EQ(cell[3], b[3]) << "pattern " << p << " cell " << c;
      if (period == 0) {
        ASSERT_EQ(cell[1], 0) << "pattern " << p << " cell " << c;
        continue;
      }
      ASSERT_GE(cell[1], 1) << "pattern " << p << " cell " << c;
      ASSERT_LE(cell[1], 36) << "pattern " << p << " cell " << c;
      ASSERT_EQ(PeriodTable[cell[1] - 1u], period) << "pattern " << p << " cell " << c;
      ++notes;
    }
  }
  EXPECT_GT(notes, 500);
}

TEST_F(EmbeddedModuleTest, TimerRunsAtSixtyHertzAfterTheFirstTick) {
  SelectDevice(DeviceGus, 0x220);
  ASSERT_TRUE(LoadModule(path.c_str()));
  ASSERT_TRUE(StartPlayback(44100));
  EXPECT_EQ(PitDivisor(), 23863u);
  while (SyncTicks.Load() == 0) IdleUntilNextEvent();
  EXPECT_EQ(SyncTicks.Load(), 1);
  EXPECT_EQ(PitDivisor(), 19886u);  // tempo 152 on the first row
  EXPECT_EQ(TickEngine.song.speed, 3);
  // The new count takes over when the running one ends; from then on 60 a second.
  while (SyncTicks.Load() < 3) IdleUntilNextEvent();
  DelayMs(10000);
  EXPECT_NEAR(SyncTicks.Load() - 3, 600, 1);
  // 31 positions of 64 rows of 3 ticks, then position 0 again.
  while (SyncTicks.Load() < 1 + 5952) IdleUntilNextEvent();
  EXPECT_EQ(PlayerPosition.Peek(), 1 << 16);
  StopPlayback();
}

TEST(DemoSound, OpeningSecondsRenderedToWav) {
  TempDir dir;
  CaptureRun r = RunCapture({"--stop-at", "600", "--wav", "opening.wav", "--trace", "trace.txt"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<int16_t> wav = ReadWav(dir.path / "opening.wav");
  double seconds = wav.size() / 2.0 / 44100;
  EXPECT_NEAR(seconds, 0.1 + 600 / 60.0, 0.2);
  // Music from the first row on, one second at a time.
  for (int s = 0; s + 1 < static_cast<int>(seconds); ++s)
    EXPECT_GT(Rms(wav, static_cast<size_t>(s) * 44100, 44100), 300.0) << "second " << s;
  // The timeline keeps step with the handler's ticks: tick 280 at 60 per second after the first.
  std::vector<TraceStep> steps = ReadTrace(dir.path / "trace.txt");
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps[1].tick, 280);
  EXPECT_NEAR(steps[1].ms, 100 + 279 * 1000.0 / 60, 60);
}

TEST(DemoSound, NoCardAtTheChosenPortRunsSilently) {
  for (const char* answer : {"3", "x"}) {
    SCOPED_TRACE(answer);
    TempDir dir;
    CaptureRun r = RunCapture({"--answer", answer, "--stop-at", "300", "--wav", "quiet.wav"}, dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<int16_t> wav = ReadWav(dir.path / "quiet.wav");
    EXPECT_GT(wav.size() / 2, 44100u * 4);  // the ticks reached 300
    EXPECT_EQ(Rms(wav, 0, wav.size() / 2), 0.0);
  }
}

// The card sits where ULTRASND says; the answer decides where the demo looks for it.
TEST(DemoSound, TheAnswerDecidesWhereTheCardIsLookedFor) {
  struct Case {
    const char* answer;
    const char* ultrasnd;
    bool music;
  } cases[] = {
      {"1", "210,1,1,7,7", true},   {"3", "230,1,1,7,7", true},    {"4", "240,1,1,7,7", true},
      {"560", "230,1,1,7,7", true}, {"$240", "240,1,1,7,7", true}, {"2", "230,1,1,7,7", false},
      {"4", "230,1,1,7,7", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("answer ") + c.answer + ", card at " + c.ultrasnd);
    TempDir dir;
    CaptureRun r = RunProgram({DEMO_CAPTURE_BIN, "--answer", c.answer, "--stop-at", "120", "--wav", "a.wav"},
                              dir.path, {}, {std::string("ULTRASND=") + c.ultrasnd});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<int16_t> wav = ReadWav(dir.path / "a.wav");
    ASSERT_GT(wav.size() / 2, 44100u);
    double rms = Rms(wav, 0, wav.size() / 2);
    if (c.music) {
      EXPECT_GT(rms, 300.0);
    } else {
      EXPECT_EQ(rms, 0.0);
    }
  }
}

TEST(Modplay, RendersAModuleAndNamesWhatItCannotPlay) {
  if (!std::filesystem::exists(std::filesystem::path(DEMO_CAPTURE_BIN).parent_path() / "zendel-modplay")) {
    GTEST_SKIP() << "zendel-modplay not built";
  }
  TempDir dir;
  std::vector<uint8_t> module(ModuleImage, ModuleImage + ModuleImageSize);
  ASSERT_TRUE(WriteBytes((dir.path / "song.mod").string(), module));
  CaptureRun ok = RunModplay(
      {(dir.path / "song.mod").string(), "-o", (dir.path / "song.wav").string(), "--seconds", "2"}, dir.path);
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_NE(ok.out.find("song length  31 positions"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("  1  bassdrum "), std::string::npos) << ok.out;  // the module's own names
  // Progress goes to terminals only: on a file, the closing line alone.
  EXPECT_EQ(ok.err.find('\r'), std::string::npos) << ok.err;
  EXPECT_EQ(std::count(ok.err.begin(), ok.err.end(), '\n'), 1) << ok.err;
  std::vector<int16_t> wav = ReadWav(dir.path / "song.wav");
  EXPECT_EQ(wav.size(), 2u * 2 * 44100);
  EXPECT_GT(Rms(wav, 44100, 44100), 300.0);
  // The first tick's notes open the file: the time of loading the card is not in it.
  EXPECT_GT(Rms(wav, 0, 441), 300.0);

  std::vector<uint8_t> eight = module, empty = module, unknown = module;
  std::memcpy(eight.data() + 1080, "8CHN", 4);
  empty[950] = 0;
  std::memcpy(unknown.data() + 1080, "ABCD", 4);
  std::vector<uint8_t> cut(module.begin(), module.begin() + 5000);
  std::filesystem::create_directory(dir.path / "folder.mod");
  ASSERT_TRUE(WriteBytes((dir.path / "zero.mod").string(), {}));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {{"eight.mod", eight, "not a four-channel module (signature '8CHN')"},
               {"empty.mod", empty, "song length is 0"},
               {"unknown.mod", unknown, "unknown signature 'ABCD'"},
               {"cut.mod", cut, "truncated"},
               {"missing.mod", {}, "No such file or directory"},
               {"folder.mod", {}, "Is a directory"},
               {"zero.mod", {}, "the file is empty"}};
  for (const Case& c : cases) {
    std::filesystem::path file = dir.path / c.name;
    if (!c.bytes.empty()) {
      ASSERT_TRUE(WriteBytes(file.string(), c.bytes));
    }
    CaptureRun r = RunModplay({file.string(), "-o", (dir.path / "x.wav").string()}, dir.path);
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
  }
}

}  // namespace
