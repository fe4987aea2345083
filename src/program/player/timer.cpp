// Timer channel 0 as the player programs it.
#include "player/timer.h"

#include "program_face.h"

namespace {
constexpr uint32_t PitInputHz = 1193182;
}

void SetTimerRate(uint32_t hz) {
  uint32_t divisor = hz == 0 ? 0 : PitInputHz / hz;
  if (divisor > 0xFFFF) divisor = 0;  // 0 is 65,536: as slow as the timer goes
  // No control word: channel 0 is already in low-then-high mode, and the new
  // count takes over when the running one ends.
  OutPort8(PortPitChannel0, static_cast<uint8_t>(divisor));
  OutPort8(PortPitChannel0, static_cast<uint8_t>(divisor >> 8));
}

void RestoreTimerRate() {
  OutPort8(PortPitChannel0, 0x00);
  OutPort8(PortPitChannel0, 0x00);
}
