// Timer channel 0 as the player programs it.
#include "player/timer.h"

#include "program_face.h"

uint32_t TimerCountFor(uint32_t hz) {
  uint32_t divisor = hz == 0 ? 0 : PitInputHz / hz;
  return divisor == 0 || divisor > 0xFFFF ? 0x10000 : divisor;
}

void SetTimerRate(uint32_t hz) {
  // 65,536 is written as 0: as slow as the timer goes.
  uint32_t divisor = TimerCountFor(hz) & 0xFFFF;
  // No control word: channel 0 is already in low-then-high mode, and the new
  // count takes over when the running one ends.
  OutPort8(PortPitChannel0, static_cast<uint8_t>(divisor));
  OutPort8(PortPitChannel0, static_cast<uint8_t>(divisor >> 8));
}

void RestoreTimerRate() {
  OutPort8(PortPitChannel0, 0x00);
  OutPort8(PortPitChannel0, 0x00);
}
