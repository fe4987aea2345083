// Set-up and frame costs of the tunnels and the greetings, in host time.
#include <benchmark/benchmark.h>

#include <memory>

#include "board/machine.h"
#include "scenes/greetings.h"
#include "scenes/noise_tunnel.h"
#include "scenes/spiral_tunnel.h"
#include "vga/screen.h"

namespace {
// Builds the machine anew, so each benchmark that calls it begins at power-on and in mode 13h,
// whatever ran before.
void StartMachine() {
  MachineInit(MachineConfig{});
  SetVideoMode(0x13);
}

void BM_NoiseTexture80Bit(benchmark::State& state) {
  StartMachine();
  // Buffer and grid are made once, ahead of the loop, so their allocation is not in the measured
  // time.
  auto texture = std::make_unique<WorkBuffer>();
  NoiseGrid grid;
  for (auto _ : state) {
    GenerateNoiseTexture(grid, 255, 255, *texture, NoisePlain);
    benchmark::DoNotOptimize(texture->bytes[0]);
  }
  MachineShutdown();
}
BENCHMARK(BM_NoiseTexture80Bit)->Unit(benchmark::kMillisecond);

void BM_SpiralTextureAndSineReal6(benchmark::State& state) {
  StartMachine();
  auto texture = std::make_unique<WorkBuffer>();
  NoiseGrid grid;
  static int32_t sine[SineEntries];
  for (auto _ : state) {
    // Both steps run in each pass, so the reported time is their sum.
    FillSineTableReal6(sine);
    GenerateNoiseTextureReal6(grid, 255, 255, *texture, NoisePlain);
    benchmark::DoNotOptimize(texture->bytes[0]);
  }
  MachineShutdown();
}
BENCHMARK(BM_SpiralTextureAndSineReal6)->Unit(benchmark::kMillisecond);

void BM_GreetTableReal6(benchmark::State& state) {
  for (auto _ : state) {
    // The caller owns the returned array; the unique_ptr frees it within the pass, so the time
    // includes the release. No machine is started for this one.
    std::unique_ptr<uint8_t[]> table(BuildGreetTable(160, 100, 800));
    benchmark::DoNotOptimize(table[0]);
  }
}
BENCHMARK(BM_GreetTableReal6)->Unit(benchmark::kMillisecond);

void BM_NoiseTunnelSetUp(benchmark::State& state) {
  StartMachine();
  for (auto _ : state) BuildNoiseTunnel();
  ReleaseNoiseTunnel();
  MachineShutdown();
}
BENCHMARK(BM_NoiseTunnelSetUp)->Unit(benchmark::kMillisecond);

// A frame as the timeline runs it: offset tables, pixels, retrace wait, copy to the screen.
template <void (*Render)()>
void BM_TunnelFrame(benchmark::State& state) {
  StartMachine();
  BuildNoiseTunnel();
  // The retrace wait moves machine time, not host time, and no host is attached to pace the run,
  // so the result is computing cost and is not rounded up to a 1/70 s period.
  for (auto _ : state) Render();
  ReleaseNoiseTunnel();
  MachineShutdown();
}
BENCHMARK(BM_TunnelFrame<RenderNoiseTunnelFrame>)->Name("BM_NoiseTunnelFrame")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TunnelFrame<RenderBlueTunnelFrame>)->Name("BM_BlueTunnelFrame")->Unit(benchmark::kMicrosecond);

void BM_SpiralFrame(benchmark::State& state) {
  StartMachine();
  BuildSpiralTunnel();
  for (auto _ : state) RenderSpiralFrame();
  ReleaseSpiralTunnel();
  MachineShutdown();
}
BENCHMARK(BM_SpiralFrame)->Unit(benchmark::kMicrosecond);

void BM_GreetFrame(benchmark::State& state) {
  StartMachine();
  // The two pages are allocated here directly, and the trailing parentheses zero them, so the
  // frames work from blank pages.
  Greetings.background = new uint8_t[PageBytes]();
  Greetings.text = new uint8_t[PageBytes]();
  for (auto _ : state) GreetFrame();
  delete[] Greetings.background;
  delete[] Greetings.text;
  // Clears the record so that it no longer holds the two freed pointers.
  Greetings = {};
  MachineShutdown();
}
BENCHMARK(BM_GreetFrame)->Unit(benchmark::kMicrosecond);
}  // namespace
