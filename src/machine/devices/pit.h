// Programmable interval timer channel 0, on IRQ 0 of the interrupt controller.
#pragma once
#include <cstdint>

#include "program_face.h"

struct PitState {
  uint32_t reload = 65536;        // clocks per period of the running count (0 written means 65,536)
  uint32_t pendingReload = 0;     // a new reload waiting for the current count to end (0: none)
  uint64_t cycleStartClk = 0;     // PIT clock at which the current count began
  bool waitingForReload = false;  // a control word was written; counting restarts with the next reload
  bool writeHighNext = false;     // low/high byte access flip-flop for writes
  uint16_t writeLow = 0;
  bool latched = false;
  uint16_t latchValue = 0;
  bool readHighNext = false;
  uint8_t mode = 2;
  uint8_t access = 3;  // 3: low then high
  bool operator==(const PitState&) const = default;
};
extern PitState Pit;

// Power-on state, ports registered, the timer an event source of the scheduler.
void PitInit();
// PIT clock ticks elapsed at machine time t (exact integer conversion).
uint64_t PitClockAt(uint64_t timeNs);
uint64_t NsAtPitClock(uint64_t clk);  // first nanosecond at or after that clock
// Machine time of the next interrupt the timer raises (the PIT's event for the scheduler).
uint64_t PitNextInterruptNs();
// Current divisor (for tests and hosts).
uint32_t PitDivisor();
