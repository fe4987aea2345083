// The Sound Blaster path on the real-time clock: an audio-style thread runs a timer interrupt per sample.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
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

  TestMachine testMachine({.mode = ClockMode::RealTime, .gusBasePort = 0, .sbBasePort = 0x220, .player = true});
  RealTimeAudioThread audio;
  audio.Start();
  ASSERT_TRUE(SelectDevice(DeviceSbDirect, 0x220));
  ASSERT_TRUE(LoadModule(path.c_str()));
  StartPlayback(44100);
  auto wallStart = std::chrono::steady_clock::now();
  uint64_t machineStart = MachineNowNs();
  for (int i = 0; i < 500; ++i) DelayMs(1);
  StopPlayback();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  double machine = static_cast<double>(MachineNowNs() - machineStart) / 1e9;
  audio.stop = true;
  audio.thread.join();
  // At least the delays; more only when a loaded machine made the foreground fall behind and catch up.
  EXPECT_GE(machine, 0.499);
  EXPECT_LT(machine, 0.8);
  EXPECT_NEAR(wall, 0.5, 0.25);
  // 44,192 interrupts a second, less the first count's wait of up to 55 ms.
  EXPECT_GT(static_cast<double>(SoundBlaster.directSamples), (machine - 0.06) * 44192 * 0.95);
  EXPECT_LT(static_cast<double>(SoundBlaster.directSamples), machine * 44192 * 1.05);
  EXPECT_GT(audio.loudest.load(), 3000);
  PlayerReset();
  MachineShutdown();
}

}  // namespace
