// The Sound Blaster path on the real-time clock: an audio-style thread runs a timer interrupt per sample.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "board/machine.h"
#include "player/module.h"
#include "player/module_builder.h"
#include "player/player.h"
#include "player/player_control.h"
#include "test_support.h"

namespace {

TEST(SoundBlasterRealTime, PlaysASampleAnInterruptAtWallClockPace) {
  TempDir dir;
  ModuleBuilder m;
  m.samples[0].data = SquareWave(4000, 40);
  m.samples[0].loopLength = 2000;
  m.SetCell(0, 0, 0, 1, 428, 0, 0);
  std::string path = (dir.path / "song.mod").string();
  ASSERT_TRUE(WriteBytes(path, m.Build()));

  TestMachine testMachine(
      {.mode = ClockMode::RealTime, .gusBasePort = 0, .sbBasePort = 0x220, .player = true});
  RealTimeAudioThread audio;
  audio.Start();
  ASSERT_TRUE(SelectDevice(DeviceSbDirect, 0x220));
  ASSERT_TRUE(LoadModule(path.c_str()));
  // Set-up on a slow (sanitized, loaded) machine can leave the foreground far behind the present: it
  // catches up here, not inside the measurement.
  uint64_t framesStart = audio.frames.load();
  ChargeNs(0);
  auto wallStart = std::chrono::steady_clock::now();
  uint64_t machineStart = MachineNowNs();
  StartPlayback(44100);
  for (int i = 0; i < 500; ++i) DelayMs(1);
  StopPlayback();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  double machine = static_cast<double>(MachineNowNs() - machineStart) / 1e9;
  double rendered = static_cast<double>(audio.frames.load() - framesStart) / 44100;
  audio.stop = true;
  audio.thread.join();
  // What holds however loaded the machine: at least the delays; never past the sound rendered
  // meanwhile (give or take the buffer being rendered and the 2 ms the foreground may lead), so never
  // ahead of the wall clock. How long it takes on the wall clock is up to the load.
  constexpr double Buffer = 512.0 / 44100;
  EXPECT_GE(machine, 0.499);
  EXPECT_LE(machine, rendered + 2 * Buffer + 0.003) << "rendered " << rendered;
  EXPECT_LE(machine, wall + 3 * Buffer + 0.003) << "wall " << wall;
  // 44,192 interrupts a second, less the first count's wait of up to 55 ms; the sound may run up
  // to one buffer beyond the foreground.
  EXPECT_GT(static_cast<double>(SoundBlaster.directSamples), (machine - 0.06) * 44192 * 0.95);
  EXPECT_LT(static_cast<double>(SoundBlaster.directSamples), (machine + Buffer) * 44192 * 1.05);
  EXPECT_GT(audio.loudest.load(), 3000);
  PlayerReset();
  MachineShutdown();
}

}  // namespace
