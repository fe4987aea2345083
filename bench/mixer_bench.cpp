// Software mixer benchmarks: the embedded module (about 98 s) through the Sound Blaster or the DAC, one mixed
// sample.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/resources.h"
#include "host/headless_host.h"
#include "board/machine.h"
#include "player/module.h"
#include "player/module_builder.h"
#include "player/player.h"
#include "player/player_control.h"
#include "player/software_mixer.h"
#include "player/tick_engine.h"

namespace {

std::string WriteEmbeddedModule() {
  std::string path = "/tmp/mixer-bench-" + std::to_string(getpid()) + ".mod";
  WriteBytes(path, std::vector<uint8_t>(ModuleImage, ModuleImage + ModuleImageSize));
  return path;
}

// What zendel-modplay -o does: one pass of the song, every sample through the timer
// interrupt, the port bus and the device, into a WAV.
void BM_RenderSongSoftware(benchmark::State& state) {
  uint16_t device = static_cast<uint16_t>(state.range(0));
  uint16_t port = device == DeviceDac ? 0x378 : 0x220;
  std::string path = WriteEmbeddedModule();
  double machineSeconds = 0, wallSeconds = 0;
  for (auto _ : state) {
    HeadlessOptions options;
    options.wavPath = "/dev/null";
    options.gusBasePort = 0;
    options.dacPort = device == DeviceDac ? port : 0;
    options.sbBasePort = device == DeviceSbDirect ? port : 0;
    HeadlessResult r = RunHeadless(
        options,
        [&] {
          PlayerReset();
          SelectDevice(device, port);
          if (!LoadModule(path.c_str())) return 1;
          StartPlayback(44100);
          while ((PlayerPosition.Load() >> 16) < 1) DelayMs(1);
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
BENCHMARK(BM_RenderSongSoftware)->Arg(DeviceSbDirect)->Arg(DeviceDac)->Unit(benchmark::kMillisecond);

// The mixer alone: one output sample of four busy channels, ticks included.
void BM_MixNextSample(benchmark::State& state) {
  MachineConfig config;
  MachineInit(config);
  PlayerReset();
  SelectDevice(DeviceDac, 0x378);
  std::string path = WriteEmbeddedModule();
  LoadModule(path.c_str());
  Mixer.rate = 44100;
  MixerStart(44100);
  TickEngineStart();
  for (auto _ : state) benchmark::DoNotOptimize(MixNextSample());
  state.SetItemsProcessed(state.iterations());
  unlink(path.c_str());
  PlayerReset();
  MachineShutdown();
}
BENCHMARK(BM_MixNextSample);

}  // namespace
