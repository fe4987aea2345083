// Player benchmarks: a 100-second module rendered on the headless clock, the synthesizer's mix, one tick.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "host/headless_host.h"
#include "board/machine.h"
#include "player/module.h"
#include "player/module_builder.h"
#include "player/player.h"
#include "player/player_control.h"
#include "player/gus_output.h"
#include "player/tick_engine.h"

namespace {

// 32 positions of 64 rows at speed 3 and 60 ticks a second: 102.4 seconds, four busy channels.
std::string WriteHundredSecondModule() {
  ModuleBuilder m;
  m.samples[0].data = SquareWave(3000, 40);
  m.samples[1].data = SquareWave(4000, 25);
  m.samples[2].data = SquareWave(96, 16);
  m.samples[2].loopStart = 8;
  m.samples[2].loopLength = 40;
  m.samples[3].data = SquareWave(512, 64);
  m.samples[3].loopLength = 256;
  m.songLength = 32;
  // Eight patterns repeat four times to fill the 32 positions: position 9 plays pattern 1.
  for (int i = 0; i < 32; ++i) m.order[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 8);
  static const int periods[] = {428, 381, 339, 320, 285, 254, 226, 214};
  for (int p = 0; p < 8; ++p)
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < 4; ++c) {
        // Even rows start notes on channels 0 and 2, odd rows on 1 and 3, so two channels get a
        // new note per row.
        bool note = (r + c) % 2 == 0;
        // In the module format effect 4 is vibrato and effect 0 with a non-zero parameter is
        // arpeggio, so these channels change pitch between rows.
        int effect = c == 3 ? 0x4 : c == 2 ? 0x0 : 0;
        int parameter = c == 3 ? 0x46 : c == 2 ? 0x37 : 0;
        // A channel has a note every second row, so r / 2 moves it one period along per note:
        // pattern 1, row 4, channel 2 gives (2 + 1 + 2) % 8 = 5, period 254.
        m.SetCell(p, r, c, note ? c + 1 : 0, note ? periods[(r / 2 + p + c) % 8] : 0, effect, parameter);
      }
  // Must follow the loops, which would overwrite these cells. Effect F sets the speed below 32 and
  // the tempo from there up, so setting both takes two channels.
  m.SetCell(0, 0, 0, 1, 428, 0xF, 3);
  m.SetCell(0, 0, 1, 2, 428, 0xF, 152);
  std::string path = "/tmp/player-bench-" + std::to_string(getpid()) + ".mod";
  WriteBytes(path, m.Build());
  return path;
}

void BM_RenderModuleToWav(benchmark::State& state) {
  std::string path = WriteHundredSecondModule();
  double machineSeconds = 0, wallSeconds = 0;
  for (auto _ : state) {
    HeadlessOptions options;
    options.wavPath = "/dev/null";
    HeadlessResult r = RunHeadless(
        options,
        [&] {
          PlayerReset();
          SelectDevice(DeviceGus, 0x220);
          if (!LoadModule(path.c_str())) return 1;
          // The wait below ends once the upper 16 bits of the position are non-zero: 0x0000FFFF
          // keeps waiting, 0x00010000 stops.
          StartPlayback(44100);
          while ((PlayerPosition.Load() >> 16) < 1) IdleUntilNextEvent();
          StopPlayback();
          return 0;
        },
        [] { return SyncTicks.Peek(); });
    machineSeconds += r.machineSeconds;
    wallSeconds += r.wallSeconds;
  }
  state.counters["machine_s"] = machineSeconds / static_cast<double>(state.iterations());
  state.counters["realtime_x"] = wallSeconds > 0 ? machineSeconds / wallSeconds : 0;
  unlink(path.c_str());
}
BENCHMARK(BM_RenderModuleToWav)->Unit(benchmark::kMillisecond);

void BM_SynthesizerMixFourVoices(benchmark::State& state) {
  MachineConfig config;
  MachineInit(config);
  for (uint32_t i = 0; i < 65536; ++i) Gf1.dram[i] = static_cast<uint8_t>((i * 7) & 0xFF);
  Gf1.reset = 0x03;
  Gf1.mixControl = 0x09;
  for (int v = 0; v < 4; ++v) {
    Gf1Voice& voice = Gf1.voices[static_cast<size_t>(v)];
    voice.control = 0x08;
    voice.frequency = static_cast<uint16_t>(190 + v * 40);
    voice.loopStart = 0;
    voice.loopEnd = 65535u * 512;
    voice.volume = 0xEB70;
    voice.pan = static_cast<uint8_t>(v * 4);
  }
  // Two floats per frame, allocated outside the timed loop. The voices are not set up again inside
  // it.
  std::vector<float> out(44100 * 2);
  for (auto _ : state) {
    Gf1Render(out.data(), 44100);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 44100);
  MachineShutdown();
}
BENCHMARK(BM_SynthesizerMixFourVoices)->Unit(benchmark::kMillisecond);

// Calls the timer handler directly instead of going through StartPlayback and the headless clock.
// Loading stays outside the timed loop, and nothing rewinds the song between calls.
void BM_OneTick(benchmark::State& state) {
  MachineConfig config;
  MachineInit(config);
  PlayerReset();
  SelectDevice(DeviceGus, 0x220);
  std::string path = WriteHundredSecondModule();
  LoadModule(path.c_str());
  TickEngineStart();
  for (auto _ : state) GusTimerHandler();
  state.SetItemsProcessed(state.iterations());
  unlink(path.c_str());
  PlayerReset();
  MachineShutdown();
}
BENCHMARK(BM_OneTick);

}  // namespace
