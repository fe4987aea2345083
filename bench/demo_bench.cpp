// Whole-program timing: the complete running order on the headless clock.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "driver/program_state.h"
#include "driver/run_demo.h"
#include "host/headless_host.h"
#include "player/player.h"

namespace {

void BM_WholeDemoHeadless(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "demo-bench";
  std::filesystem::create_directories(dir);
  auto cwd = std::filesystem::current_path();
  // Relative paths the program uses now resolve inside the temporary directory. The old directory
  // is put back after the loop, so later code in this process does not inherit the change.
  std::filesystem::current_path(dir);
  HeadlessOptions options;
  options.esc.push_back(EscSpan{7400, -1});
  double machineSeconds = 0;
  for (auto _ : state) {
    ResetProgramState();
    HeadlessResult r = RunHeadless(options, RunDemo, [] { return SyncTicks.Peek(); });
    // Overwritten on each run, so the counters see only the last one. The rate below multiplies it
    // by the iteration count, which relies on the runs covering equal machine time.
    machineSeconds = r.machineSeconds;
    benchmark::DoNotOptimize(r.frames);
  }
  std::filesystem::current_path(cwd);
  state.counters["machine_s"] = machineSeconds;
  state.counters["realtime_factor"] = benchmark::Counter(
      machineSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeDemoHeadless)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
