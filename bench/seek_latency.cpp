// Seek latency on the native machine: from a seek request to the first new picture, for seeks to the
// start, the middle and the end of the demo, back from its end (a rebuild and a replay from power-on)
// and forward from its start (the run goes on, unseen). Median and worst of several.
// usage: seek_latency [RUNS]   (default 7)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/program_state.h"
#include "driver/run_demo.h"
#include "driver/timeline.h"
#include "host/seek.h"
#include "player/player.h"

namespace {

using Clock = std::chrono::steady_clock;

// Asks for the seek once output first runs at the starting point, and stops at the first picture after it.
struct Viewer : MachineHost {
  SeekController* controller = nullptr;
  SeekTarget target;
  int phase = 0;  // 0: going to the starting point; 1: seek asked; 2: output begun again
  Clock::time_point asked;
  double seconds = 0;

  void OnForegroundTick(uint64_t) override {
    if (phase == 0 && !controller->gate().Replaying()) {
      phase = 1;
      asked = Clock::now();
      controller->RequestSeek(target);
    }
  }
  void OnRetrace(uint64_t, uint64_t, uint32_t) override {
    if (phase != 2) return;
    seconds = std::chrono::duration<double>(Clock::now() - asked).count();
    throw MachineStop();
  }
};

double OneSeek(const std::filesystem::path& dir, const SeekTarget& from, const SeekTarget& to) {
  Viewer viewer;
  MachineConfig config;
  config.dosRoot = dir.string();
  SeekController controller(config, {RunDemo, ResetProgramState, [] { return SyncTicks.Peek(); }}, viewer,
                            {[](std::string_view) {}, [] {}, [] { return EOF; }});
  controller.input().answer = "2\n";
  controller.onOpen = [&viewer](const SeekPoint&) {
    if (viewer.phase == 1) viewer.phase = 2;
  };
  viewer.controller = &controller;
  viewer.target = to;
  try {
    controller.Run(from);
  } catch (const MachineStop&) {
  }
  MachineShutdown();
  SetDosConsole(DosConsole{});
  ResetProgramState();
  return viewer.seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  if (runs < 1) runs = 7;
  auto dir = std::filesystem::temp_directory_path() / ("seek-latency-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const RunningOrder& order = TimelineRunningOrder();
  const int32_t end = order.steps[order.endStep - 1].tick;  // the last picture
  const int32_t middle = end / 2;
  struct Case {
    const char* name;
    SeekTarget from, to;
  } cases[] = {
      {"back to the start (tick 0)", SeekTarget::AtTick(end), SeekTarget::Start()},
      {"back to the middle", SeekTarget::AtTick(end), SeekTarget::AtTick(middle)},
      {"back to the end", SeekTarget::AtTick(end + 60), SeekTarget::AtTick(end)},
      {"forward to the middle", SeekTarget::AtTick(1), SeekTarget::AtTick(middle)},
      {"forward to the end", SeekTarget::AtTick(1), SeekTarget::AtTick(end)},
  };
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) < 0) load[0] = -1;
  std::printf(
      "seek latency, request to first new picture, %d runs each (load average %.2f; middle is tick %d, "
      "end tick %d)\n",
      runs, load[0], middle, end);
  std::printf("%-28s %10s %10s\n", "seek", "median ms", "worst ms");
  for (const Case& c : cases) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) t.push_back(OneSeek(dir, c.from, c.to) * 1e3);
    std::sort(t.begin(), t.end());
    std::printf("%-28s %10.1f %10.1f\n", c.name, t[t.size() / 2], t.back());
  }
  std::filesystem::remove_all(dir);
  return 0;
}
