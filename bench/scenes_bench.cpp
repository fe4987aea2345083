// Wall time of the scenes' heavy computations: the title's set-up, the plasma image, one glow step.
#include <benchmark/benchmark.h>

#include <memory>

#include "board/machine.h"
#include "scenes/plasma.h"
#include "scenes/title.h"
#include "vga/screen.h"

namespace {

// Pages, polar table, ring texture, palette and brightness, and the background
// copied to the screen: everything the title does before its first hold.
void BM_TitleSetUp(benchmark::State& state) {
  MachineConfig config;
  MachineInit(config);
  for (auto _ : state) {
    TitleSetUp();
    benchmark::DoNotOptimize(Screen[100 * 320 + 100]);
    ReleaseTitle();
  }
  Title = {};
  MachineShutdown();
}
BENCHMARK(BM_TitleSetUp)->Unit(benchmark::kMillisecond);

void BM_TitleBurnStep(benchmark::State& state) {
  MachineConfig config;
  MachineInit(config);
  auto page = std::make_unique<uint8_t[]>(PageBytes);
  auto text = std::make_unique<uint8_t[]>(PageBytes);
  auto polar = std::make_unique<uint8_t[]>(PolarTableBytes);
  auto ring = std::make_unique<uint8_t[]>(RingTextureBytes);
  Title = {page.get(), text.get(), polar.get(), ring.get(), {}};
  BuildPolarTable(polar.get());
  BuildRingTexture(ring.get());
  SetTitlePalette();
  RenderTitleBackground();
  for (auto _ : state) {
    BurnStep();
    benchmark::DoNotOptimize(Screen[100 * 320 + 100]);
  }
  Title = {};
  MachineShutdown();
}
BENCHMARK(BM_TitleBurnStep)->Unit(benchmark::kMillisecond);

// All 47,700 pattern evaluations and their plots; also reports the machine
// time the image takes to appear.
void BM_PlasmaImage(benchmark::State& state) {
  MachineConfig config;
  MachineInit(config);
  BuildPlasmaPalette(255);
  double machineSeconds = 0;
  for (auto _ : state) {
    uint64_t start = MachineNowNs();
    DrawPlasmaImage();
    machineSeconds = static_cast<double>(MachineNowNs() - start) / NsPerSecond;
    benchmark::DoNotOptimize(Screen[100 * 320 + 160]);
  }
  state.counters["machine_s"] = machineSeconds;
  MachineShutdown();
}
BENCHMARK(BM_PlasmaImage)->Unit(benchmark::kMillisecond);

}  // namespace
