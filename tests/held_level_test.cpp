// The held output level on its own: every frame the exact time-weighted average of the levels it
// covered, at any machine time, whichever way the change found its frame; and the DSP's direct
// output around resets and other commands' argument bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/machine.h"
#include "core/machine_time.h"
#include "core/sound.h"
#include "devices/held_sample.h"
#include "test_support.h"

namespace {

struct Change {
  uint64_t ns;
  uint8_t sample;
};

// The frames from `first` on, from first principles: frame k covers host-frame units
// [k x 10^9, (k + 1) x 10^9), a time t lies at t x 44,100 units, and a frame's value is the exact
// integer sum of (sample - 80h) x units, divided once in double and stored as float.
std::vector<float> ExpectedFrames(const std::vector<Change>& changes, uint64_t first, size_t count) {
  std::vector<float> out;
  const Uint128 frameUnits = SoundFrameUnits;
  for (uint64_t k = first; k < first + count; ++k) {
    const Uint128 begin = k * frameUnits, end = begin + frameUnits;
    int64_t sum = 0;
    for (size_t i = 0; i <= changes.size(); ++i) {
      const Uint128 from = i == 0 ? 0 : static_cast<Uint128>(changes[i - 1].ns) * HostAudioRateHz;
      const Uint128 to =
          i == changes.size() ? ~Uint128{0} : static_cast<Uint128>(changes[i].ns) * HostAudioRateHz;
      const int level = i == 0 ? 0 : changes[i - 1].sample - 128;
      const Uint128 lo = from > begin ? from : begin, hi = to < end ? to : end;
      if (lo < hi) sum += level * static_cast<int64_t>(hi - lo);
    }
    out.push_back(static_cast<float>(static_cast<double>(sum) / (128.0 * SoundFrameUnits)));
  }
  return out;
}

// The held level alone on a machine whose stream has reached startNs, told the changes one by one
// at their machine times, then rendered. Nothing renders in between (the changes span less than
// the 20 ms the machine may owe), so the frames come from the changes alone.
std::vector<float> HeldFrames(const std::vector<Change>& changes, uint64_t startNs, size_t count) {
  MachineTimeInit(nullptr);
  SoundInit();
  const uint64_t first = static_cast<uint64_t>(static_cast<Uint128>(startNs) * HostAudioRateHz / NsPerSecond);
  Sound.framesRendered = first;
  Sound.owedNs = startNs;
  Sound.renderOwedByNs = startNs + 20 * NsPerMs;
  static HeldSample held;
  held = HeldSample{};
  HeldSampleSource source(held);
  AttachSoundSource(&source);  // sets the usual change's window from the fields above
  for (const Change& c : changes) {
    MachineTime.cpuNs = c.ns;
    HeldSampleSet(held, c.sample);
  }
  EXPECT_EQ(Sound.framesRendered, first);
  std::vector<float> stereo(2 * count, 0.0f), left;
  HeldSampleRender(held, stereo.data(), count);
  for (size_t i = 0; i < count; ++i) left.push_back(stereo[2 * i]);
  DetachSoundSource(&source);
  return left;
}

// Changes from startNs on: at a timer's rate (a frame or less apart), several to a frame, on and
// next to frame boundaries (whose times in ns are rounded), and gaps of several frames.
std::vector<Change> Changes(uint64_t startNs) {
  std::vector<Change> changes;
  uint64_t t = startNs + 5000;
  uint8_t sample = 0x80;
  auto add = [&](uint64_t ns) {
    t = ns;
    sample = static_cast<uint8_t>(sample * 73 + 41);
    changes.push_back({t, sample});
  };
  for (int i = 0; i < 300; ++i) add(t + 22'627);  // 44,192 Hz, a little faster than the frames
  for (int i = 0; i < 200; ++i) add(t + 1'000 + i % 7 * 3'000);
  for (int i = 0; i < 100; ++i) {
    // The first ns of a frame, the last one before it, and the frame's start exactly when that
    // is a whole ns (every 441st frame).
    const uint64_t frame =
        static_cast<uint64_t>(static_cast<Uint128>(t) * HostAudioRateHz / NsPerSecond) + 1 + i % 3;
    const Uint128 units = static_cast<Uint128>(frame) * NsPerSecond;
    const uint64_t firstNs = static_cast<uint64_t>((units + HostAudioRateHz - 1) / HostAudioRateHz);
    add(firstNs - 1);
    add(firstNs);
  }
  for (int i = 0; i < 30; ++i) add(t + 22'675 * (1 + i % 5));  // one to five frames on
  return changes;
}

TEST(HeldLevel, EveryFrameIsTheExactAverageAtAnyMachineTime) {
  // Machine times whose host-frame units need more than 64 bits start at this one.
  const uint64_t unitsOverflowNs = ~uint64_t{0} / HostAudioRateHz + 1;
  struct Case {
    const char* what;
    uint64_t startNs;
  };
  const Case cases[] = {
      {"from the start", 0},
      {"after a minute", 60 * NsPerSecond + 123},
      {"on a whole-ns frame boundary", 441ull * 1000 * NsPerSecond / HostAudioRateHz * 1000},
      {"across the end of 64-bit units", unitsOverflowNs - 5 * NsPerMs},
      {"past it", unitsOverflowNs + 7 * NsPerMs},
  };
  for (const Case& c : cases) {
    const std::vector<Change> changes = Changes(c.startNs);
    ASSERT_LT(changes.back().ns - c.startNs, 20 * NsPerMs) << c.what;
    const size_t count =
        2 + static_cast<size_t>((changes.back().ns - c.startNs) * HostAudioRateHz / NsPerSecond) + 3;
    const uint64_t first =
        static_cast<uint64_t>(static_cast<Uint128>(c.startNs) * HostAudioRateHz / NsPerSecond);
    const std::vector<float> got = HeldFrames(changes, c.startNs, count),
                             want = ExpectedFrames(changes, first, count);
    size_t differing = 0, firstDiffering = count;
    for (size_t i = 0; i < count; ++i)
      if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0) {
        ++differing;
        firstDiffering = std::min(firstDiffering, i);
      }
    EXPECT_EQ(differing, 0u) << c.what << ": first at frame " << firstDiffering;
  }
}

// Bytes to the DSP's write port around the direct-output command: the sample rate's path sees only
// what the port takes next, which resets and other commands' argument bytes must keep right.
TEST(DspDirectOutput, TakesItsSampleOnlyRightAfterTheCommand) {
  constexpr uint16_t Reset = 0x226, Write = 0x22C;
  struct Case {
    const char* what;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    uint64_t samples;
    uint8_t value;
  };
  const Case cases[] = {
      {"command then sample, twice", {{Write, 0x10}, {Write, 0x50}, {Write, 0x10}, {Write, 0x60}}, 2, 0x60},
      {"10h as a time constant, then as a command",
       {{Write, 0x40}, {Write, 0x10}, {Write, 0x10}, {Write, 0x70}},
       1,
       0x70},
      {"10h and 10h as the two bytes of silence's length",
       {{Write, 0x80}, {Write, 0x10}, {Write, 0x10}, {Write, 0x90}},
       0,
       0x80},
      {"a reset between command and sample",
       {{Write, 0x10}, {Reset, 1}, {Reset, 0}, {Write, 0x10}, {Write, 0xA0}},
       1,
       0xA0},
      {"bytes while reset is held are dropped",
       {{Write, 0x10}, {Reset, 1}, {Write, 0x33}, {Write, 0x10}, {Reset, 0}, {Write, 0x20}},
       0,
       0x80},
      {"a speaker command between", {{Write, 0xD3}, {Write, 0x10}, {Write, 0xC0}, {Write, 0xD1}}, 1, 0xC0},
  };
  for (const Case& c : cases) {
    TestMachine machine(TestMachineOptions{.gusBasePort = 0, .sbBasePort = 0x220});
    OutPort8(Reset, 1);
    OutPort8(Reset, 0);
    OutPort8(Write, SbCommandSpeakerOn);
    for (auto [port, value] : c.writes) OutPort8(port, value);
    EXPECT_EQ(SoundBlaster.directSamples, c.samples) << c.what;
    EXPECT_EQ(SoundBlaster.value, c.value) << c.what;
    // The next byte is taken as a command: 10h, then a sample.
    const uint64_t before = SoundBlaster.directSamples;
    OutPort8(Write, 0x10);
    OutPort8(Write, 0x42);
    EXPECT_EQ(SoundBlaster.directSamples, before + 1) << c.what;
    EXPECT_EQ(SoundBlaster.value, 0x42) << c.what;
  }
}

}  // namespace
