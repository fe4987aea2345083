// Structure of the embedded music module: the layout the loader and the timeline's marks rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "driver/resources.h"
#include "player/module_builder.h"
#include "test_support.h"

namespace {

constexpr int TitleBytes = 20;
constexpr int HeaderBytes = 30;
constexpr int SongLengthOffset = 950;
constexpr int OrderOffset = 952;
constexpr int SignatureOffset = 1080;
constexpr int PatternsOffset = 1084;
constexpr int PatternBytes = 1024;
constexpr int ExpectedPatterns = 16;

constexpr int FinetuneZeroPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                         428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                         214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

int Word(int offset) {
  return ModuleImageBlob[offset] * 256 + ModuleImageBlob[offset + 1];
}

struct Cell {
  int sample;
  int period;
  int effect;
  int param;
};

Cell ReadCell(int pattern, int row, int channel) {
  const uint8_t* b = ModuleImageBlob + PatternsOffset + pattern * PatternBytes + row * 16 + channel * 4;
  return {(b[0] & 0xF0) | (b[2] >> 4), (b[0] & 0x0F) * 256 + b[1], b[2] & 0x0F, b[3]};
}

struct SampleHeader {
  int lengthWords;
  int finetune;
  int volume;
  int loopStartWords;
  int loopWords;
};

SampleHeader ReadSample(int slot) {
  const int h = TitleBytes + slot * HeaderBytes;
  return {Word(h + 22), ModuleImageBlob[h + 24], ModuleImageBlob[h + 25], Word(h + 26), Word(h + 28)};
}

int HighestOrderEntry() {
  int highest = 0;
  for (int k = 0; k < 128; ++k)
    if (ModuleImageBlob[OrderOffset + k] > highest) highest = ModuleImageBlob[OrderOffset + k];
  return highest;
}

bool IsTablePeriod(int period) {
  for (int p : FinetuneZeroPeriods)
    if (p == period) return true;
  return false;
}

TEST(ContentModule, LayoutAddsUpToTheBlob) {
  ASSERT_EQ(ModuleImageSize, ModuleImageBytes);
  EXPECT_EQ(0, std::memcmp(ModuleImageBlob + SignatureOffset, "M.K.", 4));
  for (int k = 0; k < TitleBytes; ++k) EXPECT_EQ(ModuleImageBlob[k], 0) << "title byte " << k;
  EXPECT_EQ(ModuleImageBlob[SongLengthOffset], 31);
  EXPECT_EQ(HighestOrderEntry() + 1, ExpectedPatterns);
  int sampleBytes = 0;
  for (int s = 0; s < 31; ++s) sampleBytes += 2 * ReadSample(s).lengthWords;
  EXPECT_EQ(PatternsOffset + ExpectedPatterns * PatternBytes + sampleBytes,
            static_cast<int>(ModuleImageSize));
}

TEST(ContentModule, ThreeSamplesTheLastASingleLoopedCycle) {
  const SampleHeader kick = ReadSample(0);
  const SampleHeader snare = ReadSample(1);
  const SampleHeader wave = ReadSample(2);
  EXPECT_EQ(2 * kick.lengthWords, 3174);
  EXPECT_EQ(2 * snare.lengthWords, 3954);
  EXPECT_EQ(2 * wave.lengthWords, 92);
  // One-word loops count as none: the drums play once.
  EXPECT_LE(kick.loopWords, 1);
  EXPECT_LE(snare.loopWords, 1);
  EXPECT_EQ(wave.loopStartWords, 5);
  EXPECT_EQ(wave.loopWords, 41);
  for (const SampleHeader& h : {kick, snare, wave}) {
    EXPECT_EQ(h.finetune, 0);
    EXPECT_GT(h.volume, 0);
    EXPECT_LE(h.volume, 64);
  }
  for (int s = 3; s < 31; ++s) EXPECT_EQ(ReadSample(s).lengthWords, 0) << "slot " << s + 1;
}

TEST(ContentModule, WaveLoopSeamSitsOnSilence) {
  // The card interpolates the loop's last byte towards the byte after the sample rather than the loop's
  // first byte, so both ends of the loop (and the note's first byte) must be near zero, or every held
  // note carries a buzz at its own pitch.
  const int kick = 2 * ReadSample(0).lengthWords;
  const int snare = 2 * ReadSample(1).lengthWords;
  const SampleHeader wave = ReadSample(2);
  const uint8_t* bytes = ModuleImageBlob + PatternsOffset + ExpectedPatterns * PatternBytes + kick + snare;
  auto at = [&](int k) { return static_cast<int>(static_cast<int8_t>(bytes[k])); };
  const int loopStart = 2 * wave.loopStartWords;
  const int loopEnd = loopStart + 2 * wave.loopWords;  // one past the loop's last byte
  struct Case {
    const char* what;
    int index;
    int limit;
  };
  const Case cases[] = {{"note's first byte", 0, 1},
                        {"loop start", loopStart, 1},
                        {"byte before the loop", loopStart - 1, 4},
                        {"byte after loop start", loopStart + 1, 4},
                        {"loop's last byte", loopEnd - 1, 4}};
  for (const Case& c : cases)
    EXPECT_LE(std::abs(at(c.index)), c.limit) << c.what << " (byte " << c.index << ")";
  // Not a silent wave: the cycle still has its full swing.
  int peak = 0;
  for (int k = loopStart; k < loopEnd; ++k) peak = std::max(peak, std::abs(at(k)));
  EXPECT_GE(peak, 100);
}

TEST(ContentModule, WaveIsBrightEnoughForTheLeadAndFullEnoughForTheBass) {
  // Bass, chords and lead share the one cycle: the lead's edge lives in the upper harmonics (at B-3
  // the 6th is 2.3 kHz), the bass's weight in the fundamental.
  const int kick = 2 * ReadSample(0).lengthWords;
  const int snare = 2 * ReadSample(1).lengthWords;
  const SampleHeader wave = ReadSample(2);
  const uint8_t* loop = ModuleImageBlob + PatternsOffset + ExpectedPatterns * PatternBytes + kick + snare +
                        2 * wave.loopStartWords;
  const int n = 2 * wave.loopWords;
  double total = 0, fundamental = 0, upper = 0;
  for (int h = 1; h <= n / 2; ++h) {
    double re = 0, im = 0;
    for (int k = 0; k < n; ++k) {
      const double phase = 2.0 * M_PI * h * k / n;
      re += static_cast<int8_t>(loop[k]) * std::cos(phase);
      im += static_cast<int8_t>(loop[k]) * std::sin(phase);
    }
    const double energy = re * re + im * im;
    total += energy;
    if (h == 1) fundamental += energy;
    if (h >= 6) upper += energy;
  }
  EXPECT_GE(upper / total, 0.15);
  EXPECT_GE(fundamental / total, 0.3);
}

// One pass of the song on every sound device: no sample may reach full scale.
TEST(ContentModule, OnePassNeverReachesFullScaleOnAnyDevice) {
  const std::filesystem::path modplay = std::filesystem::path(DEMO_CAPTURE_BIN).parent_path() / "zendel-modplay";
  if (!std::filesystem::exists(modplay)) GTEST_SKIP() << "zendel-modplay not built";
  TempDir dir;
  const std::string module = (dir.path / "tune.mod").string();
  ASSERT_TRUE(WriteBytes(module, std::vector<uint8_t>(ModuleImageBlob, ModuleImageBlob + ModuleImageSize)));
  for (const char* device : {"gus", "dac", "sb"}) {
    SCOPED_TRACE(device);
    const std::string wav = (dir.path / (std::string(device) + ".wav")).string();
    const CaptureRun r = RunModplay({module, "--device", device, "-q", "-o", wav}, dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string bytes = ReadFile(wav);
    ASSERT_GT(bytes.size(), 44u + 4u * 44100u * 90u);  // the whole pass, not a stub
    int atFullScale = 0;
    int peak = 0;
    for (size_t k = 44; k + 1 < bytes.size(); k += 2) {
      int16_t v;
      std::memcpy(&v, bytes.data() + k, 2);
      const int magnitude = std::abs(static_cast<int>(v));
      peak = std::max(peak, magnitude);
      if (magnitude >= 32767) ++atFullScale;
    }
    EXPECT_EQ(atFullScale, 0) << "peak " << peak;
  }
}

TEST(ContentModule, FirstRowSetsSpeedThreeAndTempo152) {
  const int first = ModuleImageBlob[OrderOffset];
  const Cell speed = ReadCell(first, 0, 0);
  const Cell tempo = ReadCell(first, 0, 1);
  EXPECT_EQ(speed.effect, 0xF);
  EXPECT_EQ(speed.param, 3);
  EXPECT_EQ(tempo.effect, 0xF);
  EXPECT_EQ(tempo.param, 152);
  // With nothing else touching the timing the loop is 31 patterns of 64 rows of 3 ticks.
  EXPECT_EQ(ModuleImageBlob[SongLengthOffset] * 64 * speed.param, 5952);
}

TEST(ContentModule, NoCellChangesTheSongLengthOrLeavesThePlayableRange) {
  const int first = ModuleImageBlob[OrderOffset];
  for (int p = 0; p < ExpectedPatterns; ++p) {
    for (int row = 0; row < 64; ++row) {
      for (int c = 0; c < 4; ++c) {
        const Cell cell = ReadCell(p, row, c);
        SCOPED_TRACE(testing::Message() << "pattern " << p << " row " << row << " channel " << c);
        EXPECT_NE(cell.effect, 0xB);
        EXPECT_NE(cell.effect, 0xD);
        if (cell.effect == 0xE) {
          EXPECT_NE(cell.param >> 4, 0x6);
          EXPECT_NE(cell.param >> 4, 0xE);
        }
        if (cell.effect == 0xF) {
          EXPECT_TRUE(p == first && row == 0 && c < 2);
        }
        EXPECT_TRUE(cell.period == 0 || IsTablePeriod(cell.period)) << "period " << cell.period;
        EXPECT_LE(cell.sample, 3);
      }
    }
  }
}

}  // namespace
