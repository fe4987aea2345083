// Helpers of the scene tests: a ticking timer for single scenes, and whole-demo runs with snapshots.
#pragma once
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/program_state.h"
#include "driver/run_demo.h"
#include "driver/timeline.h"
#include "host/headless_host.h"
#include "board/machine.h"
#include "player/player.h"
#include "scenes/end_scene.h"
#include "scenes/pictures.h"
#include "scenes/plasma.h"
#include "test_support.h"
#include "vga/screen.h"

// What the display held at one moment.
struct ScreenShot {
  std::array<uint8_t, 64000> pixels{};
  uint8_t dac[256][3]{};
  uint64_t timeNs = 0;
  int32_t tick = 0;
  uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y * 320 + x)]; }
};

inline ScreenShot TakeShot() {
  ScreenShot s;
  std::memcpy(s.pixels.data(), Vga.memory.data(), s.pixels.size());
  std::memcpy(s.dac, Vga.dac, sizeof s.dac);
  s.timeNs = MachineNowNs();
  s.tick = SyncTicks.Peek();
  return s;
}

// A stand-in for the player's timer interrupt in single-scene tests: counts
// SyncTicks from `first` at rateHz, nothing else.
inline void TestTickHandler() {
  SyncTicks.Store(SyncTicks.Peek() + 1);
  OutPort8(PortPicCommand, 0x20);
}
inline void StartTestTicks(int32_t first, uint32_t rateHz = 60) {
  SyncTicks.Reset(first);
  uint32_t divisor = 1193182 / rateHz;
  OutPort8(PortPitControl, 0x34);
  OutPort8(PortPitChannel0, static_cast<uint8_t>(divisor));
  OutPort8(PortPitChannel0, static_cast<uint8_t>(divisor >> 8));
  DosSetVector(8, TestTickHandler);
}

// Fresh headless machine for a single-scene test, with the program-start
// state of every scene record and SyncTicks at `ticks`.
inline void FreshSceneMachine(int32_t ticks = 0) {
  static std::optional<TestMachine> machine;
  machine.reset();
  machine.emplace();
  ResetProgramState();
  SyncTicks.Reset(ticks);
}

struct DemoRun {
  HeadlessResult result;
  std::map<int32_t, ScreenShot> atTick;  // at the first timer interrupt that reached the tick
  std::map<int, ScreenShot> atStep;      // when the timeline started the step
};

inline DemoRun*& CurrentDemoRun() {
  static DemoRun* run = nullptr;
  return run;
}

// Runs the whole demo headless with a scratch directory as its DOS folder (it writes 1234.mod).
inline DemoRun RunWholeDemo(const std::vector<int32_t>& ticks, int32_t stopAtTick,
                            const std::vector<EscSpan>& esc = {}) {
  DemoRun run;
  std::set<int32_t> pending(ticks.begin(), ticks.end());
  ResetProgramState();
  CurrentDemoRun() = &run;
  TimelineStepHook = [](int step) { CurrentDemoRun()->atStep[step] = TakeShot(); };

  std::string pattern = (std::filesystem::temp_directory_path() / "scene-test-XXXXXX").string();
  std::vector<char> dir(pattern.begin(), pattern.end());
  dir.push_back('\0');
  if (!mkdtemp(dir.data())) std::abort();

  HeadlessOptions options;
  options.esc = esc;
  options.stopAtTick = stopAtTick;
  options.dosRoot = dir.data();  // the demo writes 1234.mod there
  run.result = RunHeadless(
      options, [] { return RunDemo(); },
      [&run, &pending]() -> int32_t {
        int32_t now = SyncTicks.Peek();
        while (!pending.empty() && *pending.begin() <= now) {
          run.atTick[*pending.begin()] = TakeShot();
          pending.erase(pending.begin());
        }
        return now;
      });

  std::filesystem::remove_all(dir.data());
  TimelineStepHook = nullptr;
  CurrentDemoRun() = nullptr;
  return run;
}
