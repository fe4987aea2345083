// Player control: device selection, playback start and stop, timer channel 0 and vector 8, clock repair.
#pragma once
#include <cstdint>

#include "platform/interrupts.h"

struct PlayerControlState {
  uint16_t outputDevice = 2;  // DeviceGus until SelectDevice says otherwise
  uint16_t outputPort = 0;
  uint16_t dspWritePort = 0;
  uint16_t playbackRate = 0;
  int16_t masterVolume = 64;
  InterruptHandler savedTimerVector = nullptr;
  bool playing = false;
};
extern PlayerControlState PlayerControl;

// The software-mixing outputs plug in here (the software mixer fills it in);
// without them, playback on DeviceDac or DeviceSbDirect does not start.
struct SoftwareOutputHooks {
  void (*prepare)(uint16_t rateHz) = nullptr;  // samples per tick, step tables, mixer channel state
  InterruptHandler dacHandler = nullptr;
  InterruptHandler dspHandler = nullptr;
};
extern SoftwareOutputHooks SoftwareOutput;

// Timer channel 0 at hz interrupts per second (the slowest rate, 18.2 Hz, when the divisor would not fit).
void SetTimerRate(uint32_t hz);
// The standard period: divisor 65,536.
void RestoreTimerRate();
bool ResetDsp(uint16_t port);
// The DOS date and time from the real-time clock.
void ResyncClock();

// Everything the player holds back to program start (tests, front ends, the fuzzer).
void PlayerReset();
