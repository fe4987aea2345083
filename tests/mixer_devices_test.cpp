// The DAC port and the Sound Blaster DSP on the virtual PC: samples placed at their machine time, the DSP's
// handshake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "board/machine.h"
#include "test_support.h"

namespace {

// Collects the machine's headless sound output.
struct AudioTap : MachineHost {
  std::vector<int16_t> stereo;
  void OnAudio(const int16_t* s, size_t frames) override { stereo.insert(stereo.end(), s, s + frames * 2); }
  int16_t Left(size_t frame) const { return frame * 2 < stereo.size() ? stereo[frame * 2] : 0; }
};

class DeviceTest : public ::testing::Test {
 protected:
  void Boot(uint16_t dacPort, uint16_t sbBasePort) {
    machine.reset();
    machine.emplace(
        TestMachineOptions{.gusBasePort = 0, .dacPort = dacPort, .sbBasePort = sbBasePort, .host = &tap});
  }
  void TearDown() override { machine.reset(); }
  std::optional<TestMachine> machine;
  // Foreground time moves only through costs: go to exactly t.
  void At(uint64_t ns) {
    if (ns > MachineNowNs()) ChargeNs(ns - MachineNowNs());
  }
  void Finish() { MachineFlushAudio(); }
  static size_t FrameAt(uint64_t ns) { return static_cast<size_t>(ns * HostAudioRateHz / NsPerSecond); }
  AudioTap tap;
};

constexpr int16_t Pcm(uint8_t v) {
  return static_cast<int16_t>((v - 128) * 32767 / 128);
}

TEST_F(DeviceTest, DacHoldsEachByteFromTheTimeItIsWritten) {
  Boot(0x378, 0);
  EXPECT_EQ(InPort8(0x379), 0xFF);  // one port only
  At(10 * NsPerMs);
  OutPort8(0x378, 0xC0);  // written at 10 ms (the access itself takes 1 us)
  EXPECT_EQ(InPort8(0x378), 0xC0);
  At(20 * NsPerMs);
  OutPort8(0x378, 0x40);
  At(30 * NsPerMs);
  Finish();
  EXPECT_EQ(DacPort.writes, 2u);
  ASSERT_GE(tap.stereo.size() / 2, FrameAt(30 * NsPerMs) - 1);
  EXPECT_EQ(tap.Left(FrameAt(10 * NsPerMs) - 2), 0);  // silence before the first write
  EXPECT_NEAR(tap.Left(FrameAt(10 * NsPerMs) + 2), Pcm(0xC0), 1);
  EXPECT_NEAR(tap.Left(FrameAt(20 * NsPerMs) - 2), Pcm(0xC0), 1);
  EXPECT_NEAR(tap.Left(FrameAt(20 * NsPerMs) + 2), Pcm(0x40), 1);
  EXPECT_EQ(tap.stereo[FrameAt(15 * NsPerMs) * 2 + 1],
            tap.Left(FrameAt(15 * NsPerMs)));  // the same on both sides
  // The frame holding a change is the time-weighted mean of the two levels.
  uint64_t changeNs = 20 * NsPerMs + PortAccessNs;
  size_t f = FrameAt(changeNs);
  double before = static_cast<double>(changeNs) * HostAudioRateHz / NsPerSecond - static_cast<double>(f);
  double expected = before * Pcm(0xC0) + (1.0 - before) * Pcm(0x40);
  EXPECT_NEAR(tap.Left(f), expected, 2.0);
}

// Writes from a timer at 44,192 Hz (divisor 27): a 1 kHz tone made of them comes out at 1 kHz, without gaps.
uint32_t TimerWrites = 0;
void WriteToneSample() {
  double t = TimerWrites++ * 27.0 / 1193182.0;
  OutPort8(0x378, static_cast<uint8_t>(128 + std::lround(100 * std::sin(2 * std::numbers::pi * 1000 * t))));
  OutPort8(0x20, 0x20);
}

TEST_F(DeviceTest, DacWrittenAtTheTimerRateIsResampledToTheHostRate) {
  Boot(0x378, 0);
  TimerWrites = 0;
  DosSetVector(8, WriteToneSample);
  OutPort8(0x43, 0x34);
  OutPort8(0x40, 27);
  OutPort8(0x40, 0);
  At(NsPerSecond + 10 * NsPerMs);
  DosSetVector(8, BiosTimerTick);
  Finish();
  EXPECT_NEAR(TimerWrites, 1.01 * 1193182 / 27, 2);
  // One second of output from 5 ms on: 2,000 sign changes, and the amplitude kept.
  size_t first = FrameAt(5 * NsPerMs), crossings = 0;
  int16_t peak = 0;
  for (size_t i = first; i < first + HostAudioRateHz; ++i) {
    crossings += (tap.Left(i) < 0) != (tap.Left(i + 1) < 0);
    peak = std::max<int16_t>(peak, tap.Left(i));
  }
  EXPECT_NEAR(static_cast<double>(crossings), 2000.0, 4.0);
  EXPECT_NEAR(peak, Pcm(228), 300);
}

// Headless, a machine whose sources all keep the time of each change renders them in stretches;
// one more source that does not makes it render up to every event. The frames must not differ.
struct SilentSource : SoundSource {
  void Render(float*, size_t) override {}
};

void WriteToneToDsp() {
  double t = TimerWrites++ * 27.0 / 1193182.0;
  OutPort8(0x22C, SbCommandDirectOutput);
  OutPort8(0x22C, static_cast<uint8_t>(128 + std::lround(90 * std::sin(2 * std::numbers::pi * 700 * t))));
  OutPort8(0x20, 0x20);
}

std::vector<int16_t> RenderHeldOutput(bool dsp, bool untimedSourceToo) {
  AudioTap tap;
  TestMachine machine(TestMachineOptions{.gusBasePort = 0,
                                         .dacPort = dsp ? uint16_t{0} : uint16_t{0x378},
                                         .sbBasePort = dsp ? uint16_t{0x220} : uint16_t{0},
                                         .host = &tap});
  SilentSource silent;
  if (untimedSourceToo) AttachSoundSource(&silent);
  EXPECT_EQ(Sound.everySourceTimed, !untimedSourceToo);
  auto at = [](uint64_t ns) { ChargeNs(ns - MachineNowNs()); };
  uint16_t port = dsp ? 0x22C : 0x378;
  if (dsp) {
    OutPort8(0x226, 1);
    OutPort8(0x226, 0);
    OutPort8(port, SbCommandSpeakerOn);
  }
  TimerWrites = 0;
  DosSetVector(8, dsp ? WriteToneToDsp : WriteToneSample);
  OutPort8(0x43, 0x34);
  OutPort8(0x40, 27);
  OutPort8(0x40, 0);
  at(100 * NsPerMs);  // thousands of changes: each device's log fills many times over
  SoundSetOutputGain(0.5f);
  at(150 * NsPerMs);
  bool enabled = DisableInterrupts();  // a burst from the foreground, several to a frame
  for (int i = 0; i < 40; ++i) {
    if (dsp) OutPort8(port, SbCommandDirectOutput);
    OutPort8(port, static_cast<uint8_t>(i * 6));
  }
  RestoreInterrupts(enabled);
  at(160 * NsPerMs);
  if (dsp) OutPort8(port, SbCommandSpeakerOff);
  at(170 * NsPerMs);
  DosSetVector(8, BiosTimerTick);
  at(200 * NsPerMs);
  // 30 ms without a change: rendered all the same, never much more than 20 ms behind.
  EXPECT_GE(SoundFramesRendered(), (200 - 21) * HostAudioRateHz / 1000);
  MachineFlushAudio();
  if (untimedSourceToo) DetachSoundSource(&silent);
  return tap.stereo;
}

TEST(HeldOutput, RenderedInStretchesOrAtEveryEventTheFramesAreTheSame) {
  for (bool dsp : {false, true}) {
    std::vector<int16_t> late = RenderHeldOutput(dsp, false), eager = RenderHeldOutput(dsp, true);
    EXPECT_EQ(late.size(), 2 * size_t{200 * HostAudioRateHz / 1000}) << dsp;
    EXPECT_TRUE(late == eager) << (dsp ? "DSP" : "DAC");
    EXPECT_GT(*std::max_element(late.begin(), late.end()), 8000) << dsp;
  }
}

// Writes from the foreground at uneven times: several to a frame, one a frame, and gaps of many
// frames, some longer than the held level keeps finished frames for, with the timer slow (the
// BIOS tick). Rendered in stretches or at every event, the frames are the same.
std::vector<int16_t> RenderUnevenWrites(bool untimedSourceToo) {
  AudioTap tap;
  TestMachine machine(TestMachineOptions{.gusBasePort = 0, .dacPort = 0x378, .sbBasePort = 0, .host = &tap});
  SilentSource silent;
  if (untimedSourceToo) AttachSoundSource(&silent);
  uint64_t gapNs = 3000;
  for (int i = 0; i < 400; ++i) {
    ChargeNs(gapNs);
    OutPort8(0x378, static_cast<uint8_t>(i * 37));
    gapNs = gapNs * 7 % 90'000'017 + 1000;  // from a microsecond to 90 ms
  }
  MachineFlushAudio();
  if (untimedSourceToo) DetachSoundSource(&silent);
  return tap.stereo;
}

TEST(HeldOutput, UnevenWritesAndLongGapsRenderTheSameFramesEitherWay) {
  std::vector<int16_t> late = RenderUnevenWrites(false), eager = RenderUnevenWrites(true);
  EXPECT_GT(late.size(), 2 * size_t{HostAudioRateHz});
  EXPECT_TRUE(late == eager);
}

TEST_F(DeviceTest, DspResetAnswersAndDirectOutputNeedsTheSpeaker) {
  Boot(0, 0x240);
  EXPECT_EQ(InPort8(0x24C) & 0x80, 0);  // write buffer ready
  EXPECT_EQ(InPort8(0x24E) & 0x80, 0);  // nothing to read yet
  OutPort8(0x246, 1);
  OutPort8(0x246, 0);
  EXPECT_EQ(InPort8(0x24E) & 0x80, 0x80);
  EXPECT_EQ(InPort8(0x24A), 0xAA);
  EXPECT_EQ(InPort8(0x24E) & 0x80, 0);
  EXPECT_EQ(InPort8(0x22A), 0xFF);  // nothing at the usual port

  At(5 * NsPerMs);
  OutPort8(0x24C, 0x10);
  OutPort8(0x24C, 0xE0);  // speaker still off: taken but not heard
  At(10 * NsPerMs);
  OutPort8(0x24C, 0xD1);  // speaker on: the held sample sounds
  At(15 * NsPerMs);
  // Commands it does not carry out are ignored with their arguments: 10h here is the time constant.
  OutPort8(0x24C, 0x40);
  OutPort8(0x24C, 0x10);
  OutPort8(0x24C, 0x80);
  OutPort8(0x24C, 0x10);
  OutPort8(0x24C, 0x10);
  OutPort8(0x24C, 0x20);
  At(20 * NsPerMs);
  OutPort8(0x24C, 0x10);
  OutPort8(0x24C, 0x30);
  At(25 * NsPerMs);
  OutPort8(0x246, 1);  // reset: speaker off, silence
  OutPort8(0x246, 0);
  At(30 * NsPerMs);
  Finish();
  EXPECT_EQ(SoundBlaster.directSamples, 2u);
  EXPECT_EQ(SoundBlaster.resets, 2u);
  EXPECT_FALSE(SoundBlaster.speakerOn);
  EXPECT_EQ(tap.Left(FrameAt(7 * NsPerMs)), 0);
  EXPECT_NEAR(tap.Left(FrameAt(12 * NsPerMs)), Pcm(0xE0), 1);
  EXPECT_NEAR(tap.Left(FrameAt(17 * NsPerMs)), Pcm(0xE0), 1);
  EXPECT_NEAR(tap.Left(FrameAt(22 * NsPerMs)), Pcm(0x30), 1);
  EXPECT_EQ(tap.Left(FrameAt(27 * NsPerMs)), 0);
}

TEST_F(DeviceTest, MachineCarriesOnlyTheDevicesItIsGiven) {
  Boot(0, 0);
  EXPECT_EQ(DacPort.port, 0);
  EXPECT_EQ(SoundBlaster.basePort, 0);
  OutPort8(0x226, 1);
  OutPort8(0x226, 0);
  EXPECT_EQ(InPort8(0x22A), 0xFF);
  // The DSP's ports leave the GUS's own ones alone.
  machine.reset();
  machine.emplace(TestMachineOptions{.sbBasePort = 0x220, .host = &tap});
  EXPECT_EQ(Gf1.basePort, 0x220);
  OutPort8(0x226, 1);
  OutPort8(0x226, 0);
  EXPECT_EQ(InPort8(0x22A), 0xAA);
  OutPort8(0x220, 0x09);
  EXPECT_EQ(Gf1.mixControl, 0x09);
}

TEST(BlasterSetting, NamesTheBasePort) {
  struct Case {
    const char* value;
    bool ok;
    uint16_t port;
  } cases[] = {
      {"A220 I7 D1", true, 0x220},
      {"I5 D1 A240 T6", true, 0x240},
      {"a280", true, 0x280},
      {"  A230\tI7", true, 0x230},
      {"I7 D1", false, 0},
      {"", false, 0},
      {"A", false, 0},
      {"AXYZ I7", false, 0},
      {"A12345", false, 0},
      {"A0 I7", false, 0},
  };
  for (const Case& c : cases) {
    uint16_t port = 0x999;
    EXPECT_EQ(ParseBlasterPort(c.value, port), c.ok) << c.value;
    EXPECT_EQ(port, c.ok ? c.port : 0x999) << c.value;
  }
  uint16_t port = 1;
  EXPECT_FALSE(ParseBlasterPort(nullptr, port));
}

}  // namespace
