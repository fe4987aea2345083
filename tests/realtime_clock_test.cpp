// The real-time clock: an audio-style thread drives machine time; the foreground follows and sleeps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "board/machine.h"
#include "test_support.h"

namespace {

SharedInt32 Ticks;
std::atomic<uint64_t> LastTickNs{0};

void TickHandler() {
  Ticks.Store(Ticks.Peek() + 1);
  LastTickNs = MachineNowNs();
  OutPort8(PortPicCommand, 0x20);
}

TEST(RealTimeClock, ForegroundFollowsTheAudioDrivenPresent) {
  TestMachine testMachine({.mode = ClockMode::RealTime});
  Ticks.Reset();
  DosSetVector(8, TickHandler);
  OutPort8(PortPitControl, 0x34);
  OutPort8(PortPitChannel0, static_cast<uint8_t>(19886 & 0xFF));  // 60 Hz
  OutPort8(PortPitChannel0, static_cast<uint8_t>(19886 >> 8));
  RealTimeAudioThread audio;
  audio.Start();
  auto wallStart = std::chrono::steady_clock::now();
  uint64_t machineStart = MachineNowNs();
  int32_t last = Ticks.Load();
  int polls = 0;
  // A hold: poll until 30 ticks have gone by, idling between polls.
  while (Ticks.Load() < last + 30) {
    int32_t now = Ticks.Load();
    EXPECT_GE(now, last);
    EXPECT_LE(now, last + 30);
    IdleUntilNextEvent();
    ++polls;
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  double machine = static_cast<double>(MachineNowNs() - machineStart) / 1e9;
  // 30 ticks at 60 Hz: half a second, in machine time and on the wall clock alike.
  // Later only when a loaded machine made the foreground fall behind and catch up.
  EXPECT_GE(machine, 0.49);
  EXPECT_LT(machine, 0.8);
  EXPECT_NEAR(wall, 0.5, 0.25);
  // The hold woke about once per tick instead of spinning.
  EXPECT_LT(polls, 200);
  // The foreground never saw a tick before that tick's own time.
  EXPECT_LE(LastTickNs.load() - 20'000'000, MachineNowNs());

  // A paced loop: 35 retrace waits take half a second too.
  wallStart = std::chrono::steady_clock::now();
  for (int i = 0; i < 35; ++i) WaitNextRetraceStart();
  wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  EXPECT_NEAR(wall, 0.5, 0.25);

  // A quit request reaches the foreground only where the program allows it.
  MachineRequestQuit();
  EXPECT_NO_THROW(ChargeNs(1000));
  EXPECT_THROW(MachineAllowQuit(true), QuitRequested);
  MachineAllowQuit(false);
  audio.stop = true;
  audio.thread.join();
  MachineShutdown();
}

}  // namespace
