// The window's drawing: one 320x200 picture scaled into the window as the SDL host's surface path
// draws it, sharp (blends at pixel edges) and integer. The goal is the window's main thread at a few
// per cent of a core over a whole run; at 70 pictures a second a draw has about 400 us of that.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/window_scaling.h"

namespace {

void BM_DrawScaled(benchmark::State& state) {
  const int windowW = static_cast<int>(state.range(0)), windowH = static_cast<int>(state.range(1));
  const ScaleMode mode = state.range(2) ? ScaleMode::Integer : ScaleMode::Sharp;
  std::vector<uint8_t> indices(320 * 200);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = static_cast<uint32_t>(i * 0x9E3779B1u) | 0xFF000000u;
  ScaledView v = ComputeView(windowW, windowH, mode);
  AxisMap cols = MapAxis(320, v.w, v.preX, mode), rows = MapAxis(200, v.h, v.preY, mode);
  std::vector<uint32_t> image(static_cast<size_t>(windowW) * windowH);
  for (auto _ : state) {
    DrawScaled(indices.data(), colours, cols, rows, reinterpret_cast<uint8_t*>(image.data()), windowW * 4,
               v.x, v.y);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  state.counters["pictures/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawScaled)
    ->ArgNames({"w", "h", "integer"})
    ->Args({960, 720, 0})
    ->Args({1440, 1080, 0})
    ->Args({1920, 1080, 0})
    ->Args({960, 720, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
