// The interrupt side of the machine: the vector table, the interrupt flag, the one request the
// interrupt controller keeps, and the delivery of the timer interrupt (IRQ 0, vector 8).
#pragma once
#include <cstdint>

#include "host_face.h"

struct InterruptState {
  InterruptHandler vectors[256]{};
  bool flag = true;         // interrupts enabled in the foreground
  bool irqPending = false;  // raised while interrupts were disabled
  bool operator==(const InterruptState&) const = default;
};
extern InterruptState Interrupts;

// An empty vector table, interrupts enabled.
void InterruptsInit();
// The timer raises IRQ 0 at timeNs: delivered now when interrupts are enabled, else kept pending.
void RaiseTimerIrq(uint64_t timeNs);
