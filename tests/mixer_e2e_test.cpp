// End to end: one short module through the GUS, the DAC and the Sound Blaster, compared on the WAVs;
// zendel-modplay's device options.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/headless_host.h"
#include "board/machine.h"
#include "player/module.h"
#include "player/module_builder.h"
#include "player/player.h"
#include "player/player_control.h"
#include "test_support.h"

namespace {

// Four notes on channel 0, each cut after three rows; tempo 150 (60 ticks a second), speed 6: a row is 100
// ms.
constexpr int NotePeriods[4] = {428, 320, 254, 214};
constexpr int SquareBytes = 32;  // one square period every 32 bytes

std::vector<uint8_t> ShortModule() {
  ModuleBuilder m;
  m.samples[0].data = SquareWave(640, SquareBytes);
  m.samples[0].loopStart = 0;
  m.samples[0].loopLength = 320;  // the whole sample, looped
  m.SetCell(0, 0, 1, 0, 0, 0xF, 150);
  for (int n = 0; n < 4; ++n) {
    m.SetCell(0, n * 6, 0, 1, NotePeriods[n], 0, 0);
    m.SetCell(0, n * 6 + 3, 0, 0, 0, 0xE, 0xC0);
  }
  return m.Build();
}

std::vector<float> ReadWavMono(const std::filesystem::path& file) {
  std::string bytes = ReadFile(file);
  std::vector<float> mono;
  // The writer puts the samples after a 44-byte header.
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return mono;
  size_t frames = (bytes.size() - 44) / 4;
  mono.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    int16_t lr[2];
    std::memcpy(lr, bytes.data() + 44 + i * 4, 4);
    mono[i] = (static_cast<float>(lr[0]) + static_cast<float>(lr[1])) * 0.5f;
  }
  return mono;
}

// Note starts: the first loud frame after at least 10 ms of silence.
std::vector<size_t> Onsets(const std::vector<float>& s) {
  constexpr float Loud = 1000.0f;
  std::vector<size_t> onsets;
  size_t quiet = 441;
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::fabs(s[i]) < Loud) {
      ++quiet;
      continue;
    }
    if (quiet >= 441) onsets.push_back(i);
    quiet = 0;
  }
  return onsets;
}

// Frequency from the zero crossings inside [first, first + frames), placed between frames by interpolation.
double Frequency(const std::vector<float>& s, size_t first, size_t frames) {
  double firstCrossing = -1, lastCrossing = -1;
  int crossings = 0;
  for (size_t i = first; i + 1 < first + frames && i + 1 < s.size(); ++i) {
    if ((s[i] < 0) == (s[i + 1] < 0)) continue;
    double t = static_cast<double>(i) + s[i] / (s[i] - s[i + 1]);
    if (firstCrossing < 0) firstCrossing = t;
    lastCrossing = t;
    ++crossings;
  }
  if (crossings < 2) return 0;
  return (crossings - 1) / 2.0 * HostAudioRateHz / (lastCrossing - firstCrossing);
}

struct Rendered {
  std::vector<float> mono;
  std::vector<size_t> onsets;
  size_t startFrame = 0;  // where StartPlayback ran
};

Rendered Render(uint16_t device, uint16_t port, const std::filesystem::path& dir) {
  std::string module = (dir / "short.mod").string();
  std::filesystem::path wav = dir / ("device" + std::to_string(device) + ".wav");
  EXPECT_TRUE(WriteBytes(module, ShortModule()));
  HeadlessOptions options;
  options.wavPath = wav.string();
  uint64_t startNs = 0;
  options.gusBasePort = device == DeviceGus ? port : 0;
  options.dacPort = device == DeviceDac ? port : 0;
  options.sbBasePort = device == DeviceSbDirect ? port : 0;
  HeadlessResult r = RunHeadless(
      options,
      [&] {
        PlayerReset();
        if (!SelectDevice(device, port) || !LoadModule(module.c_str())) return 1;
        startNs = MachineNowNs();
        StartPlayback(44100);
        DelayMs(2600);
        StopPlayback();
        return 0;
      },
      [] { return SyncTicks.Peek(); });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.error.empty()) << r.error;
  PlayerReset();
  SyncTicks.Reset();
  Rendered out;
  out.mono = ReadWavMono(wav);
  out.onsets = Onsets(out.mono);
  out.startFrame = static_cast<size_t>(startNs * HostAudioRateHz / NsPerSecond);
  return out;
}

TEST(ThreeDevices, PlayTheSameNotesAtTheSameTimes) {
  TempDir dir;
  Rendered gus = Render(DeviceGus, 0x220, dir.path);
  Rendered dac = Render(DeviceDac, 0x378, dir.path);
  Rendered sb = Render(DeviceSbDirect, 0x220, dir.path);
  for (const Rendered* r : {&gus, &dac, &sb}) ASSERT_EQ(r->onsets.size(), 4u);
  // The timer's first interrupt waits for the count already running: up to 55 ms after the start.
  for (const Rendered* r : {&gus, &dac, &sb})
    EXPECT_LT(r->onsets[0] - r->startFrame, HostAudioRateHz * 55 / 1000);
  for (int n = 0; n < 4; ++n) {
    double expectedHz = 3546836.0 / NotePeriods[n] / SquareBytes;
    double startMs[3], hz[3];
    const Rendered* all[3] = {&gus, &dac, &sb};
    for (int d = 0; d < 3; ++d) {
      size_t onset = all[d]->onsets[static_cast<size_t>(n)];
      startMs[d] = static_cast<double>(onset - all[d]->onsets[0]) * 1000.0 / HostAudioRateHz;
      hz[d] = Frequency(all[d]->mono, onset + HostAudioRateHz * 30 / 1000, HostAudioRateHz * 240 / 1000);
      // The card's frequency formula truncates twice (up to 1.3% flat); the mixer's
      // timer runs 0.2% fast at divisor 27. A semitone is 5.9%.
      EXPECT_NEAR(hz[d], expectedHz, expectedHz * 0.02) << "note " << n << " device " << d;
    }
    EXPECT_NEAR(hz[1], hz[0], hz[0] * 0.02) << "note " << n;
    EXPECT_NEAR(hz[2], hz[1], 0.01) << "note " << n;
    // The GUS takes the tempo's 60 Hz when the running 50 Hz count ends, one tick
    // late; the mixer at once, in ticks of 735 samples at 44,192 Hz.
    int ticks = n * 6 * 6;
    double gusMs = ticks == 0 ? 0.0 : (23863.0 + (ticks - 1) * 19886.0) * 1000.0 / 1193182.0;
    EXPECT_NEAR(startMs[0], gusMs, 0.1) << "note " << n;
    EXPECT_NEAR(startMs[1], ticks * 735 * 27 * 1000.0 / 1193182.0, 0.1) << "note " << n;
    EXPECT_EQ(startMs[2], startMs[1]) << "note " << n;
    EXPECT_NEAR(startMs[1], startMs[0], 10.0) << "note " << n;  // a tenth of a row
  }
  // The DAC and the Sound Blaster carry the same mixer output sample for sample.
  size_t frames = std::min(dac.mono.size(), sb.mono.size());
  ASSERT_GT(frames, HostAudioRateHz * 2);
  EXPECT_EQ(dac.onsets, sb.onsets);
  for (size_t i = 0; i < HostAudioRateHz * 2; ++i) ASSERT_EQ(dac.mono[i], sb.mono[i]) << i;
}

TEST(ModplayDevices, PlaysOnTheDeviceAndPortItIsGiven) {
  if (!std::filesystem::exists(std::filesystem::path(DEMO_CAPTURE_BIN).parent_path() / "zendel-modplay")) {
    GTEST_SKIP() << "zendel-modplay not built";
  }
  TempDir dir;
  std::string module = (dir.path / "short.mod").string();
  ASSERT_TRUE(WriteBytes(module, ShortModule()));
  std::string wav = (dir.path / "out.wav").string();
  struct Case {
    std::vector<std::string> args;
    const char* blaster;
    const char* shown;
  } cases[] = {
      {{"--device", "sb"}, nullptr, "device       Sound Blaster at 220h"},
      {{"--device", "sb"}, "A240 I5 D1", "device       Sound Blaster at 240h"},
      {{"--device", "sb", "--port", "260"}, "A240 I5 D1", "device       Sound Blaster at 260h"},
      {{"--device", "dac"}, nullptr, "device       DAC at 378h"},
      {{"--device", "dac", "--port", "278h"}, nullptr, "device       DAC at 278h"},
      {{"--port", "240"}, nullptr, "device       GUS at 240h"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{module, "-o", wav, "--seconds", "1.5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CaptureRun r = RunModplay(args, dir.path, c.blaster);
    ASSERT_EQ(r.exitCode, 0) << c.shown << ": " << r.err;
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    std::vector<float> mono = ReadWavMono(wav);
    EXPECT_EQ(Onsets(mono).size(), 3u) << c.shown;  // notes at 0, 0.6 and 1.2 s
  }
  struct Refusal {
    std::vector<std::string> args;
    int exitCode;
    const char* reason;
  } refusals[] = {
      {{"--device", "adlib"}, 2, "--device wants gus, dac or sb"},
      {{"--port", "3g0"}, 2, "--port wants a hexadecimal port"},
      {{"--port", "12345"}, 2, "--port wants a hexadecimal port"},
      {{"--port", "0"}, 2, "--port wants a hexadecimal port"},
  };
  for (const Refusal& c : refusals) {
    std::vector<std::string> args{module, "-o", wav};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CaptureRun r = RunModplay(args, dir.path);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.reason;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
}

}  // namespace
