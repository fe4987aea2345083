// The substitute GF1 synthesizer measured on its ports and its rendered samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "board/machine.h"
#include "devices/gus.h"
#include "test_support.h"

namespace {

// Where the default machine's card answers. The helpers add offsets: 0x102 selects the voice,
// 0x103 the register, 0x104 and 0x105 carry data, and 0x107 reaches card memory.
constexpr uint16_t Base = 0x220;

// The card holds both selections, so the data writes that follow go to this voice and register
// until another selection is made.
void Select(uint8_t voice, uint8_t reg) {
  OutPort8(Base + 0x102, voice);
  OutPort8(Base + 0x103, reg);
}
// Byte registers take their value at the high data port, 0x105; a word write at 0x104 covers both
// halves.
void Reg8(uint8_t voice, uint8_t reg, uint8_t value) {
  Select(voice, reg);
  OutPort8(Base + 0x105, value);
}
void Reg16(uint8_t voice, uint8_t reg, uint16_t value) {
  Select(voice, reg);
  OutPort16(Base + 0x104, value);
}
// Register 0x43 takes the low 16 address bits and 0x44 the bits above them: 0xF1234 is sent as
// 0x1234 and then 0x0F. The base can be changed to try a port where no card sits.
void Poke(uint32_t address, uint8_t value, uint16_t base = Base) {
  OutPort8(base + 0x103, 0x43);
  OutPort16(base + 0x104, static_cast<uint16_t>(address));
  OutPort8(base + 0x103, 0x44);
  OutPort8(base + 0x105, static_cast<uint8_t>(address >> 16));
  OutPort8(base + 0x107, value);
}
uint8_t Peek(uint32_t address, uint16_t base = Base) {
  OutPort8(base + 0x103, 0x43);
  OutPort16(base + 0x104, static_cast<uint16_t>(address));
  OutPort8(base + 0x103, 0x44);
  OutPort8(base + 0x105, static_cast<uint8_t>(address >> 16));
  return InPort8(base + 0x107);
}
// Positions carry 9 fraction bits, so the byte address times 512 is split over two word registers.
// Address 1000 becomes 0x7D000: 7 in the first register and 0xD000 in the next.
void Address(uint8_t voice, uint8_t reg, uint32_t byteAddress) {
  Reg16(voice, reg, static_cast<uint16_t>(byteAddress >> 7));
  Reg16(voice, static_cast<uint8_t>(reg + 1), static_cast<uint16_t>(byteAddress << 9));
}

// The defaults give a full-volume, centred voice that loops forward at one byte a step. The case
// table further down fills these fields by position, so their order matters.
struct Tone {
  uint32_t start = 0, loopStart = 0, end = 0;
  uint16_t frequency = 1024;  // bits 15..1: 512 = one sample a step
  uint16_t volume = 0xFFF0;
  uint8_t pan = 7;
  uint8_t control = 0x08;
};

class GusCardTest : public ::testing::Test {
 protected:
  // Both settings are needed for sound: with line out off or the DAC disabled the rendered output
  // is zero.
  void SetUp() override {
    OutPort8(Base, 0x09);  // line out on
    Reg8(0, 0x4C, 0x03);   // run, DAC on
  }
  // Writes a sample into card memory directly (the port path is tested on its own).
  void Store(uint32_t at, const std::vector<int8_t>& data) {
    for (size_t i = 0; i < data.size(); ++i) Gf1.dram[at + i] = static_cast<uint8_t>(data[i]);
  }
  // Stops the voice first and writes the control register last, so the voice cannot run on
  // half-written addresses while the port writes let the machine render. The final control value
  // is what starts it.
  void Start(uint8_t voice, const Tone& t) {
    Reg8(voice, 0x00, 0x03);
    Reg16(voice, 0x01, t.frequency);
    Address(voice, 0x02, t.loopStart);
    Address(voice, 0x04, t.end);
    Address(voice, 0x0A, t.start);
    Reg16(voice, 0x09, t.volume);
    Reg8(voice, 0x0C, t.pan);
    Reg8(voice, 0x00, t.control);
  }
  // Asks the renderer directly for interleaved samples: frame f has its left value at 2f and its
  // right at 2f + 1. Successive calls continue from where the voices stand.
  std::vector<float> Render(size_t frames) {
    std::vector<float> out(frames * 2, 0.0f);
    Gf1Render(out.data(), frames);
    return out;
  }
  TestMachine machine;
};

// The first half of each period is 100 and the second -100; a period of 16 gives 8 bytes of each.
// Use an even period, since an odd one makes the high half shorter.
std::vector<int8_t> Square(size_t n, size_t period) {
  std::vector<int8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = (i % period) < period / 2 ? 100 : -100;
  return d;
}

// Counts steps from below zero to zero or above within one channel. It starts at the second frame
// because each sample is compared with the one before it.
int RisingCrossings(const std::vector<float>& stereo, int channel) {
  int n = 0;
  for (size_t i = 2 + channel; i < stereo.size(); i += 2)
    if (stereo[i - 2] < 0 && stereo[i] >= 0) ++n;
  return n;
}

// Largest magnitude in one channel from the given frame on, or 0 if no frames are left.
double Peak(const std::vector<float>& stereo, int channel, size_t from = 0) {
  double p = 0;
  for (size_t i = from * 2 + channel; i < stereo.size(); i += 2)
    p = std::max(p, std::fabs(double(stereo[i])));
  return p;
}

TEST_F(GusCardTest, DramAnswersOnlyAtItsBasePort) {
  Poke(0, 0x42);
  Poke(0xF1234, 0x99);
  EXPECT_EQ(Peek(0), 0x42);
  EXPECT_EQ(Peek(0xF1234), 0x99);
  // Looks into memory directly because Poke and Peek could share a mistake: if both lost the upper
  // bits they would agree on 0x1234.
  EXPECT_EQ(Gf1.dram[0xF1234], 0x99);  // bits 19..16 from register 44h
  Poke(0, 0x42, 0x240);
  EXPECT_NE(Peek(0, 0x240), 0x42);  // nothing at 240h
}

TEST_F(GusCardTest, WordRegistersTakeByteHalvesToo) {
  Select(3, 0x01);
  OutPort8(Base + 0x104, 0x34);  // low half
  OutPort8(Base + 0x105, 0x12);  // high half
  EXPECT_EQ(Gf1.voices[3].frequency, 0x1234);
  Reg16(3, 0x0A, 0x0123);
  Reg16(3, 0x0B, 0xFE00);
  EXPECT_EQ(Gf1.voices[3].position, (0x0123u << 16) | 0xFE00u);  // byte 0x91FF x 512
}

TEST_F(GusCardTest, PitchFollowsFrequencyControlAndOutputRate) {
  Store(0, Square(65536, 16));
  struct Case {
    uint8_t activeVoicesValue;
    uint16_t frequency;
  } cases[] = {{0x0D, 1024}, {0x0D, 190}, {0x0D, 191}, {0x1B, 1024}, {0x1F, 724}};
  for (const Case& c : cases) {
    Reg8(0, 0x0E, c.activeVoicesValue);
    // The loop covers bytes 0 to 65535, which is 4096 whole periods of 16, so wrapping leaves no
    // break in the wave.
    Tone t;
    t.end = 65535;
    t.frequency = c.frequency;
    Start(0, t);
    // Drops the phase left by the previous case, so every case starts from the same point.
    Gf1.phase = 0;
    // 44100 frames are one second of output, so the number of rising crossings is the pitch in Hz.
    std::vector<float> out = Render(44100);
    // Bit 0 of the frequency is ignored, so 190 and 191 both step 95/512 of a byte. At 14 voices
    // that is about 511 Hz for a 16-byte period.
    double step = (c.frequency >> 1) / 512.0;
    double expectedHz = Gf1OutputRateHz(Gf1.activeVoices) * step / 16.0;
    EXPECT_NEAR(RisingCrossings(out, 0), expectedHz, 1.5)
        << "frequency " << c.frequency << " voices " << int(Gf1.activeVoices);
  }
}

// The voice count is the low five bits plus one, with a minimum of 14, and the rate is 44100 * 14
// / voices rounded down. For 0x0F that is 617400 / 16 = 38587; 0xFF counts as 32 voices.
TEST_F(GusCardTest, OutputRateFollowsActiveVoices) {
  struct Case {
    uint8_t value;
    uint32_t voices, rateHz;
  } cases[] = {{0x00, 14, 44100}, {0x0D, 14, 44100}, {0x0F, 16, 38587}, {0x13, 20, 30870},
               {0x17, 24, 25725}, {0x1B, 28, 22050}, {0x1F, 32, 19293}, {0xFF, 32, 19293}};
  for (const Case& c : cases) {
    Reg8(0, 0x0E, c.value);
    EXPECT_EQ(Gf1.activeVoices, c.voices) << int(c.value);
    EXPECT_EQ(Gf1OutputRateHz(Gf1.activeVoices), c.rateHz) << int(c.value);
  }
}

TEST_F(GusCardTest, LoopedVoiceWrapsToLoopStartAndKeepsSounding) {
  Store(1000, Square(300, 20));
  Tone t;
  t.start = 1000;
  t.loopStart = 1100;
  t.end = 1299;  // the last byte played
  Start(0, t);
  std::vector<float> out = Render(2000);
  // The first pass over bytes 1000 to 1299 takes 300 frames, so sound after frame 1900 can only
  // come from the loop.
  EXPECT_GT(Peak(out, 0, 1900), 0.1);
  const Gf1Voice& v = Gf1.voices[0];
  // A looped voice must not set its stopped flag when it wraps.
  EXPECT_FALSE(v.control & Gf1VoiceStopped);
  // One byte a step: after 2000 steps it is 2000 - 300 = 1700 into 200-byte loops.
  EXPECT_EQ(v.position >> 9, 1100u + (2000u - 300u) % 200u);
}

TEST_F(GusCardTest, UnloopedVoiceStopsAtItsEndAndFallsSilent) {
  Store(500, Square(100, 10));
  Tone t;
  t.start = 500;
  t.loopStart = 500;
  t.end = 599;
  t.control = 0x00;
  Start(0, t);
  std::vector<float> out = Render(400);
  EXPECT_GT(Peak(out, 0, 0), 0.1);
  // Bytes 500 to 599 are played in frames 0 to 99, so from frame 101 on the output must be exactly
  // zero.
  EXPECT_EQ(Peak(out, 0, 101), 0.0);
  EXPECT_TRUE(Gf1.voices[0].control & Gf1VoiceStopped);
  EXPECT_EQ(Gf1.voices[0].position >> 9, 599u);  // holds at the end
}

TEST_F(GusCardTest, BidirectionalLoopTurnsRound) {
  Store(0, Square(200, 20));
  Tone t;
  t.loopStart = 100;
  t.end = 199;
  // 0x18 combines the loop bit 0x08 with the bidirectional bit 0x10.
  t.control = 0x18;
  Start(0, t);
  Render(250);  // 200 bytes forward, then 50 back from the end
  const Gf1Voice& v = Gf1.voices[0];
  EXPECT_TRUE(v.control & Gf1VoiceDecreasing);
  EXPECT_EQ(v.position >> 9, 149u);
  // The voice needs about 50 frames to reach byte 100, and the other 50 take it forward again
  // without reaching the end at 199.
  Render(100);  // down to the loop start and forward again
  EXPECT_FALSE(Gf1.voices[0].control & Gf1VoiceDecreasing);
}

TEST_F(GusCardTest, InterpolatesBetweenNeighbouringBytes) {
  Store(0, {0, 64, 64, 64});
  Tone t;
  t.end = 3;
  t.frequency = 512;  // half a byte a step
  t.control = 0x00;
  Start(0, t);
  std::vector<float> out = Render(3);
  float left7, right7;
  Gf1PanGains(7, left7, right7);
  // Scales an expected sample byte to the output level. At half a byte a step the first three
  // frames read positions 0, 0.5 and 1, hence 0, 32 and 64 units.
  float unit = Gf1VolumeGain(0xFFF0) * left7 / 128.0f;
  EXPECT_NEAR(out[0], 0.0f, 1e-6);
  EXPECT_NEAR(out[2], 32 * unit, 1e-4);
  EXPECT_NEAR(out[4], 64 * unit, 1e-4);
}

TEST_F(GusCardTest, VolumeRegisterIsLogarithmic) {
  Store(0, std::vector<int8_t>(4096, 100));
  // Restarts voice 0 on a constant sample, so the peak depends on the volume register alone.
  auto LevelAt = [&](uint16_t volume) {
    Tone t;
    t.end = 4095;
    t.volume = volume;
    Start(0, t);
    return Peak(Render(100), 0);
  };
  double full = LevelAt(0xFFF0);
  // Full volume has gain 1 and centre pan scales each side by cos(45 degrees): 0.78125 * 0.7071 is
  // about 0.552.
  EXPECT_NEAR(full, 100.0 / 128.0 * std::cos(3.14159265358979 / 4), 1e-3);
  EXPECT_NEAR(LevelAt(0xEFF0) / full, 0.5, 0.01);                            // 256 steps: 6 dB
  // The volume index is the register's upper 12 bits: 0xFFF - 0xEB7 = 0x148, or 328 steps below
  // full, which leaves about 0.41 of the level.
  EXPECT_NEAR(LevelAt(0xEB70) / full, std::pow(1.002709201, -0x148), 1e-3);  // MOD volume 64
  EXPECT_EQ(LevelAt(0x000F), 0.0);  // index 0, low bits ignored: silent
  // The gain at index 1 is only about 0.000015, so both sides are scaled up to make the tolerance
  // meaningful.
  EXPECT_NEAR(Gf1VolumeGain(0x0010) * 1e5, std::pow(1.002709201, -4094) * 1e5, 1e-4);  // about -96 dB
}

TEST_F(GusCardTest, PanIsConstantPower) {
  Store(0, std::vector<int8_t>(4096, 100));
  for (uint8_t pan : {0, 4, 7, 8, 12, 15}) {
    Tone t;
    t.end = 4095;
    t.pan = pan;
    Start(0, t);
    std::vector<float> out = Render(10);
    // The centre is 7, with seven steps to its left and eight to its right, so each side is scaled
    // separately to reach -1 and 1. Pan 0 then gives angle 0, all left, and 15 gives 90 degrees,
    // all right; cosine and sine keep the summed power constant.
    double n = pan < 7 ? (pan - 7) / 7.0 : (pan - 7) / 8.0;
    double a = (n + 1) * 3.14159265358979 / 4;
    double unit = 100.0 / 128.0;
    EXPECT_NEAR(out[0], unit * std::cos(a), 1e-4) << int(pan);
    EXPECT_NEAR(out[1], unit * std::sin(a), 1e-4) << int(pan);
  }
}

TEST_F(GusCardTest, ResetSilencesAndStopsAndOutputNeedsBothEnables) {
  Store(0, std::vector<int8_t>(4096, 100));
  Tone t;
  t.end = 4095;
  Start(0, t);
  EXPECT_GT(Peak(Render(10), 0), 0.5);
  Reg8(0, 0x4C, 0x01);  // running, DAC off
  EXPECT_EQ(Peak(Render(10), 0), 0.0);
  // Turns the DAC back on, so the next silence can only come from the mix control.
  Reg8(0, 0x4C, 0x03);
  OutPort8(Base, 0x0B);  // line out off in mix control
  EXPECT_EQ(Peak(Render(10), 0), 0.0);
  OutPort8(Base, 0x09);
  // The voice was not restarted: muting the output leaves it running.
  EXPECT_GT(Peak(Render(10), 0), 0.5);
  Reg8(0, 0x4C, 0x00);  // in reset
  EXPECT_EQ(Peak(Render(10), 0), 0.0);
  // Reset stops the voices themselves, not just the output.
  for (const Gf1Voice& v : Gf1.voices) EXPECT_TRUE(v.control & Gf1VoiceStopped);
  Reg8(0, 0x4C, 0x03);
  EXPECT_EQ(Peak(Render(10), 0), 0.0);  // stopped voices stay stopped
}

TEST_F(GusCardTest, OnlyActiveVoicesPlay) {
  Store(0, std::vector<int8_t>(4096, 100));
  Tone t;
  t.end = 4095;
  // With 14 active voices only numbers 0 to 13 sound. Voice 20 stays started and is heard once the
  // count rises to 32, without a second start.
  Start(20, t);
  EXPECT_EQ(Peak(Render(10), 0), 0.0);  // 14 voices active
  Reg8(0, 0x0E, 0x1F);
  EXPECT_GT(Peak(Render(10), 0), 0.5);
}

// The chip a frame at a time, as a reference for the renderer, which runs the
// frames between loop ends in one stretch: every sum must come out to the bit.
struct ModelVoice {
  // Positions and step are in 1/512 byte, and left and right hold the voice's gain with pan and
  // sample scaling already included.
  uint32_t position, loopStart, loopEnd, step;
  uint8_t control;
  float left, right;
  // Advances the voice by one frame. The caller takes the sample first, so a frame uses the
  // position from before its step.
  void Step() {
    // The boundary is the first position past the last byte played, since loopEnd marks where that
    // byte begins. A loop start beyond it gives length 0, which then counts as unlooped and keeps
    // the modulo from dividing by zero.
    uint32_t boundary = loopEnd + 512, length = boundary > loopStart ? boundary - loopStart : 0;
    bool loop = (control & Gf1VoiceLoop) && length;
    if (!(control & Gf1VoiceDecreasing)) {
      position += step;
      if (position < boundary) return;
      if (!loop) {
        position = loopEnd;
        control |= Gf1VoiceStopped;
      } else if (control & Gf1VoiceBidirectional) {
        control |= Gf1VoiceDecreasing;
        // Reflects the overshoot back from the boundary: an overshoot of 0 lands one unit below
        // it. The modulo keeps the position inside the loop even when the step is longer than the
        // loop.
        position = boundary - 1 - (position - boundary) % length;
      } else {
        // In the short-loop case the step is 10000 and the loop runs from 5120 to 7168. From 0 the
        // first step overshoots by 2832, which modulo 2048 leaves 784, so the voice lands on 5904.
        position = loopStart + (position - boundary) % length;
      }
    } else if (position >= loopStart + step) {
      position -= step;
    } else if (!loop) {
      position = loopStart;
      control |= Gf1VoiceStopped;
    } else if (control & Gf1VoiceBidirectional) {
      control = static_cast<uint8_t>(control & ~Gf1VoiceDecreasing);
      // position - step may wrap below zero, but the outer unsigned subtraction wraps back, so the
      // difference is the true distance below the loop start.
      position = loopStart + (loopStart - (position - step)) % length;
    } else {
      // A plain loop running downwards re-enters from the top, carrying the overshoot along.
      position = boundary - 1 - (loopStart - (position - step)) % length;
    }
  }
};

TEST_F(GusCardTest, VoicesRenderedInStretchesMatchTheChipFrameByFrame) {
  // The formula gives varied but repeatable bytes, so a sample read from a wrong address is likely
  // to differ.
  std::vector<int8_t> noise(8192);
  for (size_t i = 0; i < noise.size(); ++i)
    noise[i] = static_cast<int8_t>((i * 7919u + (i >> 3) * 31u) & 0xFF);
  Store(0, noise);
  // The same bytes also fill the top of card memory for the cases that play there.
  Store(Gf1DramBytes - noise.size(), noise);
  struct Case {
    const char* what;
    Tone tone;
  };
  const Case cases[] = {
      {"forward loop, one byte a step", {0, 100, 299, 1024, 0xFFF0, 7, 0x08}},
      {"forward loop, a fractional step", {50, 60, 1000, 1337, 0xE000, 3, 0x08}},
      {"a step longer than the loop", {0, 10, 13, 20000, 0xF000, 12, 0x08}},
      {"unlooped, stops at its end", {2000, 2000, 2600, 1500, 0xFFF0, 0, 0x00}},
      {"bidirectional", {3000, 3100, 3399, 777, 0xF800, 15, 0x18}},
      {"decreasing from the start", {5000, 4000, 5000, 901, 0xFFF0, 9, 0x48}},
      {"decreasing unlooped", {6000, 5500, 6000, 2048, 0xFFF0, 5, 0x40}},
      {"step 0 holds one sample", {7000, 7000, 7100, 0, 0xFFF0, 7, 0x08}},
      {"started past its loop end", {7600, 7000, 7100, 1024, 0xFFF0, 7, 0x08}},
      {"a loop at the top of memory, its last byte blended with byte 0",
       {Gf1DramBytes - 3000, Gf1DramBytes - 700, Gf1DramBytes - 1, 1111, 0xFFF0, 2, 0x08}},
      {"decreasing from the top of memory",
       {Gf1DramBytes - 1, Gf1DramBytes - 900, Gf1DramBytes - 1, 1900, 0xFFF0, 11, 0x58}},
  };
  // One voice checks each tone alone; three voices check the mix, where the loop ends of the
  // voices fall on different frames.
  for (int voices : {1, 3}) {
    for (size_t c = 0; c < std::size(cases); ++c) {
      std::vector<ModelVoice> model;
      for (int k = 0; k < voices; ++k) {
        // The further voices take the tones 4 and 8 places on, wrapping round the table of 11:
        // case 9 is mixed with cases 2 and 6.
        const Tone& t = cases[(c + static_cast<size_t>(k) * 4) % std::size(cases)].tone;
        // Straight into the voice: port writes would let the machine run the voices already started.
        Gf1Voice& chip = Gf1.voices[static_cast<size_t>(k)];
        chip.control = t.control;
        chip.frequency = t.frequency;
        chip.loopStart = t.loopStart << 9;
        chip.loopEnd = t.end << 9;
        chip.position = t.start << 9;
        chip.volume = t.volume;
        chip.pan = t.pan;
        float left, right;
        Gf1PanGains(t.pan, left, right);
        // Float results depend on the order of operations, and the outputs are compared exactly,
        // so regrouping these products could break the match.
        float g = Gf1VolumeGain(t.volume) * (1.0f / 128.0f);
        model.push_back({t.start << 9, t.loopStart << 9, t.end << 9, uint32_t{t.frequency} >> 1, t.control,
                         g * left, g * right});
      }
      std::vector<float> out = Render(3000);
      for (size_t i = 0; i < 3000; ++i) {
        float left = 0.0f, right = 0.0f;
        for (ModelVoice& v : model) {
          if (v.control & Gf1VoiceStopped) continue;
          uint32_t a = v.position >> 9;
          float s0 = static_cast<int8_t>(Gf1.dram[a & (Gf1DramBytes - 1)]);
          // The mask wraps the neighbour of the last byte of memory to byte 0.
          float s1 = static_cast<int8_t>(Gf1.dram[(a + 1) & (Gf1DramBytes - 1)]);
          // Blends the two bytes by the low 9 bits of the position: a fraction of 256 gives the
          // midpoint.
          float s = s0 + (s1 - s0) * static_cast<float>(v.position & 511) * (1.0f / 512.0f);
          // Voices are added in index order, because rounding makes a float sum depend on the
          // order.
          left += s * v.left;
          right += s * v.right;
          v.Step();
        }
        ASSERT_EQ(out[2 * i], left) << cases[c].what << ", " << voices << " voices, frame " << i;
        ASSERT_EQ(out[2 * i + 1], right) << cases[c].what << ", " << voices << " voices, frame " << i;
      }
      // Equal output does not prove equal state, for instance after a voice has stopped, so the
      // final positions and flags are compared too.
      for (int k = 0; k < voices; ++k) {
        EXPECT_EQ(Gf1.voices[static_cast<size_t>(k)].position, model[static_cast<size_t>(k)].position)
            << cases[c].what;
        EXPECT_EQ(Gf1.voices[static_cast<size_t>(k)].control, model[static_cast<size_t>(k)].control)
            << cases[c].what;
        // Leaves the voices stopped, so none of them runs on into the next case.
        Gf1.voices[static_cast<size_t>(k)].control = Gf1VoiceStopped | Gf1VoiceStopRequest;
      }
    }
  }
}

TEST_F(GusCardTest, VoiceStartedBetweenRendersLandsOnItsSample) {
  // Through the machine: a register write first renders everything due, so the
  // note starts at the machine time of the write.
  Store(0, std::vector<int8_t>(65536, 100));
  // 10 ms at 44100 Hz is 441 frames. The test does not render by itself, so the count shows that
  // the port writes in Start brought the output up to date.
  uint64_t before = SoundFramesRendered();
  DelayMs(10);
  Tone t;
  t.end = 65535;
  Start(0, t);
  EXPECT_GE(SoundFramesRendered(), before + 441);
}

// The port is the hexadecimal number before the first comma; a leading blank is accepted. An empty
// field, a zero, a value wider than 16 bits and a null pointer are refused.
TEST(GusUltrasnd, ParsesTheBasePortInHex) {
  struct Case {
    const char* text;
    bool ok;
    uint16_t port;
  } cases[] = {{"220,1,1,5,5", true, 0x220},
               {"240,3,3,7,11", true, 0x240},
               {"260", true, 0x260},
               {" 21A,1,1,5,5", true, 0x21A},
               {"", false, 0},
               {",1,1,5,5", false, 0},
               {"xyz,1,1", false, 0},
               {"12345,1", false, 0},
               {"0,1,1,5,5", false, 0},
               {nullptr, false, 0}};
  for (const Case& c : cases) {
    uint16_t port = 0;
    EXPECT_EQ(ParseUltrasndPort(c.text, port), c.ok) << (c.text ? c.text : "(null)");
    // The port is compared only after success; its value after a refusal is left open.
    if (c.ok) {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
  setenv("ULTRASND", "240,1,1,7,11", 1);
  EXPECT_EQ(GusBasePortFromEnvironment(), 0x240);
  // An unreadable setting falls back to 0x220, just as a missing one does.
  setenv("ULTRASND", "junk", 1);
  EXPECT_EQ(GusBasePortFromEnvironment(), 0x220);
  // Also keeps the variable from reaching tests that run later in the same process.
  unsetenv("ULTRASND");
  EXPECT_EQ(GusBasePortFromEnvironment(), 0x220);
}

TEST(GusMachine, ConfigNamesTheCardsPortOrNone) {
  {
    // The enclosing block ends this machine before the next one is built.
    TestMachine machine({.gusBasePort = 0x240});
    Poke(7, 0x5A, 0x240);
    EXPECT_EQ(Peek(7, 0x240), 0x5A);
    EXPECT_NE(Peek(7, 0x220), 0x5A);
  }
  // Port 0 means no card is fitted, so a byte written at 0x240 cannot be read back.
  TestMachine machine({.gusBasePort = 0});
  Poke(7, 0x5A, 0x240);
  EXPECT_NE(Peek(7, 0x240), 0x5A);
  EXPECT_EQ(Gf1.basePort, 0);
}

}  // namespace
