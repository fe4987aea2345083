// The live run: the machine on one thread paced by a device that takes its sound from the ring, the
// picture hand-off to another thread, pause, and the steady clock standing in for a missing device.
// (Named RealTime: CI runs these under ThreadSanitizer.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "board/machine.h"
#include "host/frame_queue.h"
#include "host/live_host.h"
#include "host/live_sound.h"
#include "player/module_builder.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

constexpr double LeadSeconds = static_cast<double>(LiveLeadNs) / 1e9;

// Writes a changing level to an 8-bit DAC once a millisecond for `ms` of machine time, and notes
// how far the machine ever got ahead of what was played.
struct DacProgram {
  LiveSound* sound = nullptr;
  uint64_t mostAheadNs = 0;
  void Run(int ms) {
    for (int i = 0; i < ms; ++i) {
      OutPort8(0x378, static_cast<uint8_t>(i * 37));
      DelayMs(1);
      if (sound) {
        uint64_t played = LiveSoundPlayedFrames(*sound, LiveSteadyNowNs()) * NsPerSecond / 44100;
        if (MachineNowNs() > played) mostAheadNs = std::max(mostAheadNs, MachineNowNs() - played);
      }
    }
  }
};

struct Collect : MachineHost {
  std::vector<int16_t> stream;
  void OnAudio(const int16_t* stereo, size_t frames) override {
    stream.insert(stream.end(), stereo, stereo + frames * 2);
  }
};

TEST(RealTimePacing, TheDeviceHearsTheHeadlessStreamWithTheMachineALeadAhead) {
  Collect headless;
  {
    TestMachine machine({.gusBasePort = 0, .dacPort = 0x378, .host = &headless});
    DacProgram().Run(600);
    MachineFlushAudio();
  }
  LiveSound sound;
  LiveSoundInit(sound, 512);
  FakeAudioDevice device(sound);
  sound.startDevice = [&device] { device.Start(); };
  LiveHost host(sound);
  TestMachine machine({.gusBasePort = 0, .dacPort = 0x378, .host = &host});
  auto wallStart = Clock::now();
  DacProgram program{&sound};
  program.Run(600);
  MachineFlushAudio();
  sound.finished = true;
  double wall = Since(wallStart);
  while (sound.taken.load() < sound.written.load() && Since(wallStart) < 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  device.Stop();
  MachineShutdown();
  // Byte for byte what the headless run handed over, in whatever stretches the live host took it.
  ASSERT_EQ(device.played.size(), headless.stream.size());
  EXPECT_TRUE(device.played == headless.stream);
  // Paced: 0.6 s of machine time took the wall time it lasts, less the lead the device starts with
  // (later only when a loaded machine fell behind). Never more than the lead and a tick ahead.
  EXPECT_GE(wall, 0.6 - LeadSeconds - 0.03);
  EXPECT_LE(program.mostAheadNs, LiveLeadNs + 25 * NsPerMs);
}

TEST(RealTimePacing, WithoutADeviceTheSteadyClockPacesAndAPauseStandsTheMachine) {
  LiveSound sound;
  LiveSoundInit(sound, 0);
  LiveHost host(sound);
  TestMachine machine({.gusBasePort = 0, .dacPort = 0x378, .host = &host});
  std::thread pauser([&sound] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    LiveSoundHold(sound, true, LiveSteadyNowNs());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    LiveSoundHold(sound, false, LiveSteadyNowNs());
  });
  auto wallStart = Clock::now();
  DacProgram program{&sound};
  program.Run(500);
  double wall = Since(wallStart);
  pauser.join();
  MachineShutdown();
  // 0.5 s of machine time, less the lead, plus the 0.3 s pause.
  EXPECT_GE(wall, 0.5 - LeadSeconds + 0.3 - 0.03);
  EXPECT_LE(program.mostAheadNs, LiveLeadNs + 25 * NsPerMs);
  EXPECT_EQ(sound.underruns.load(), 0u);
}

TEST(RealTimePacing, AQuitOrPacingOffLetsTheMachineRunAsFastAsItGoes) {
  LiveSound sound;
  LiveSoundInit(sound, 512);  // a device that never starts: paced, the machine would wait for ever
  LiveHost host(sound);
  TestMachine machine({.gusBasePort = 0, .dacPort = 0x378, .host = &host});
  sound.paced = false;
  auto wallStart = Clock::now();
  DacProgram().Run(3000);  // more than the ring holds
  EXPECT_LT(Since(wallStart), 2.5);
  sound.paced = true;
  MachineRequestQuit();
  DacProgram().Run(100);
  EXPECT_LT(Since(wallStart), 2.5);
  MachineShutdown();
}

TEST(RealTimeSound, UnderrunsAreCountedOnlyWhileTheProgramRunsAndThePlayerListens) {
  LiveSound sound;
  LiveSoundInit(sound, 512);
  std::vector<int16_t> in(1000 * 2, 7), out(512 * 2);
  LiveSoundWrite(sound, in.data(), 1000);
  EXPECT_EQ(LiveSoundTake(sound, out.data(), 512, 0), 512u);
  EXPECT_EQ(sound.underruns.load(), 0u);
  EXPECT_EQ(LiveSoundTake(sound, out.data(), 512, 0), 488u);  // 24 frames short
  EXPECT_EQ(out[2 * 487], 7);
  EXPECT_EQ(out[2 * 488], 0);
  EXPECT_EQ(sound.underruns.load(), 1u);
  LiveSoundHold(sound, true, 0);
  EXPECT_EQ(LiveSoundTake(sound, out.data(), 512, 0), 0u);  // paused: silence, nothing missing
  LiveSoundHold(sound, false, 0);
  sound.finished = true;
  EXPECT_EQ(LiveSoundTake(sound, out.data(), 512, 0), 0u);  // the end: nothing missing either
  EXPECT_EQ(sound.underruns.load(), 1u);
  EXPECT_EQ(LiveSoundSummary(sound, "zendel"),
            "zendel: 1 audio underrun (the sound stopped while the machine fell behind), the largest 0.5 ms; "
            "0.5 ms in all");
  // The listener hears a buffer behind what the device was handed, and follows the steady clock up to it.
  LiveSound heard;
  LiveSoundInit(heard, 512);
  LiveSoundWrite(heard, in.data(), 1000);
  LiveSoundTake(heard, out.data(), 512, 1'000'000'000);
  LiveSoundTake(heard, out.data(), 488, 1'000'000'000);
  EXPECT_EQ(LiveSoundHeardNs(heard, 1'000'000'000), (1000 - 512) * NsPerSecond / 44100);
  EXPECT_EQ(LiveSoundHeardNs(heard, 1'005'000'000), (1000 - 512 + 220) * NsPerSecond / 44100);
  EXPECT_EQ(LiveSoundHeardNs(heard, 2'000'000'000), 1000 * NsPerSecond / 44100);
}

TEST(RealTimeFrames, EachPictureIsTakenWholeOnceItsTimeIsHeard) {
  FrameQueue queue;
  std::atomic<uint64_t> heardNs{0};
  std::atomic<bool> done{false};
  std::atomic<uint64_t> unchangedPublished{0};
  constexpr int Pictures = 400;
  std::thread machine([&] {
    TestMachine m({.gusBasePort = 0});
    BiosSetVideoMode(0x13);
    for (int k = 1; k <= Pictures; ++k) {
      std::fill_n(DisplayWindow(), 64000, static_cast<uint8_t>(k));
      uint64_t t = static_cast<uint64_t>(k) * NsPerMs;
      while (!FramePublish(queue, t, static_cast<uint64_t>(k), 1))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      // An unchanged picture is not handed over again.
      uint64_t before = queue.published.load();
      while (!FramePublish(queue, t + 1, static_cast<uint64_t>(k), 1))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      unchangedPublished += queue.published.load() - before;
    }
    MachineShutdown();
    done = true;
  });
  uint64_t lastTime = 0;
  int taken = 0;
  while (!done || FrameNextDueNs(queue) != ~uint64_t{0}) {
    heardNs += 300'000;  // the listener's time goes on slower than the machine's pictures
    if (const Frame* f = FrameTakeDue(queue, heardNs)) {
      ASSERT_LE(f->timeNs, heardNs.load());
      ASSERT_GT(f->timeNs, lastTime);
      lastTime = f->timeNs;
      uint8_t k = static_cast<uint8_t>(f->timeNs / NsPerMs);
      ASSERT_EQ(f->mode, 0x13);
      ASSERT_TRUE(std::all_of(f->pixels.begin(), f->pixels.end(), [k](uint8_t p) { return p == k; }));
      ++taken;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  machine.join();
  EXPECT_EQ(unchangedPublished.load(), 0u);
  EXPECT_EQ(lastTime, Pictures * NsPerMs);
  EXPECT_GT(taken, 10);
}

TEST(RealTimeSound, ASeekPassesOverItsSoundAndTheRingGoesOnWithWhatFollows) {
  LiveSound sound;
  LiveSoundInit(sound, 512);
  std::vector<int16_t> before(100 * 2, 7), over(70000 * 2, 9), after(100 * 2, 5), out(300 * 2);
  LiveSoundWrite(sound, before.data(), 100);
  sound.skipping = true;
  LiveSoundWrite(sound, over.data(), 70000);  // more than the ring holds: it must not wait for room
  sound.skipping = false;
  LiveSoundWrite(sound, after.data(), 100);
  EXPECT_EQ(sound.written.load(), 200u);
  EXPECT_EQ(LiveSoundTake(sound, out.data(), 300, 0), 200u);
  EXPECT_EQ(out[2 * 99], 7);
  EXPECT_EQ(out[2 * 100], 5);
  EXPECT_EQ(out[2 * 199], 5);
  EXPECT_EQ(out[2 * 200], 0);
}

}  // namespace
