// The Sound Blaster path on the real-time clock: an audio-style thread runs a timer interrupt per sample.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "board/machine.h"
#include "host/live_host.h"
#include "player/module.h"
#include "player/module_builder.h"
#include "player/player.h"
#include "player/player_control.h"
#include "test_support.h"

namespace {

TEST(SoundBlasterRealTime, PlaysASampleAnInterruptAtTheDevicesPace) {
  TempDir dir;
  ModuleBuilder m;
  m.samples[0].data = SquareWave(4000, 40);
  m.samples[0].loopLength = 2000;
  m.SetCell(0, 0, 0, 1, 428, 0, 0);
  std::string path = (dir.path / "song.mod").string();
  ASSERT_TRUE(WriteBytes(path, m.Build()));

  LiveSound sound;
  LiveSoundInit(sound, 512);
  FakeAudioDevice device(sound);
  sound.startDevice = [&device] { device.Start(); };
  LiveHost host(sound);
  TestMachine testMachine({.gusBasePort = 0, .sbBasePort = 0x220, .host = &host, .player = true});
  ASSERT_TRUE(SelectDevice(DeviceSbDirect, 0x220));
  ASSERT_TRUE(LoadModule(path.c_str()));
  auto wallStart = std::chrono::steady_clock::now();
  uint64_t machineStart = MachineNowNs();
  StartPlayback(44100);
  for (int i = 0; i < 500; ++i) DelayMs(1);
  StopPlayback();
  MachineFlushAudio();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  double machine = static_cast<double>(MachineNowNs() - machineStart) / 1e9;
  sound.finished = true;
  while (sound.taken.load() < sound.written.load() && wall < 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  device.Stop();
  // At least the delays in machine time; on the wall clock, the same less the lead the device starts
  // with (more when a loaded machine fell behind).
  EXPECT_GE(machine, 0.499);
  EXPECT_GE(wall, machine - static_cast<double>(LiveLeadNs) / 1e9 - 0.05);
  // 44,192 interrupts a second, less the first count's wait of up to 55 ms.
  EXPECT_GT(static_cast<double>(SoundBlaster.directSamples), (machine - 0.06) * 44192 * 0.95);
  EXPECT_LT(static_cast<double>(SoundBlaster.directSamples), machine * 44192 * 1.05);
  int loudest = 0;
  for (int16_t v : device.played) loudest = std::max(loudest, std::abs(static_cast<int>(v)));
  EXPECT_GT(loudest, 3000);
  PlayerReset();
  MachineShutdown();
}

}  // namespace
