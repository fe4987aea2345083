// Interrupt vectors, the interrupt flag, timer interrupt delivery and values shared with handlers.
#include "core/interrupts.h"

#include "core/machine_time.h"
#include "core/rebuild.h"

InterruptState Interrupts;

namespace {
void DeliverTimerInterrupt(uint64_t timeNs) {
  InterruptScope scope(timeNs);
  InterruptHandler handler = DosGetVector(8);
  if (handler) handler();
  if (MachineHost* host = GetMachineHost()) host->OnTimerInterrupt(timeNs);
}
}  // namespace

void InterruptsInit() {
  Rebuild(Interrupts);
}

InterruptHandler DosGetVector(uint8_t vector) {
  return Interrupts.vectors[vector];
}

void DosSetVector(uint8_t vector, InterruptHandler handler) {
  Interrupts.vectors[vector] = handler;
}

void RaiseTimerIrq(uint64_t timeNs) {
  if (InterruptsEnabled()) {
    DeliverTimerInterrupt(timeNs);
  } else {
    Interrupts.irqPending = true;  // the interrupt controller keeps one request
  }
}

bool InterruptsEnabled() {
  return InInterruptContext() ? false : Interrupts.flag;
}

bool DisableInterrupts() {
  if (InInterruptContext()) return false;
  bool was = Interrupts.flag;
  Interrupts.flag = false;
  return was;
}

void RestoreInterrupts(bool wasEnabled) {
  if (InInterruptContext() || !wasEnabled || Interrupts.flag) return;
  Interrupts.flag = true;
  if (Interrupts.irqPending) {
    Interrupts.irqPending = false;
    DeliverTimerInterrupt(MachineTime.cpuNs);
  }
}

void SharedInt32::Store(int32_t value) {
  value_ = value;
}

int32_t SharedInt32::Load() const {
  return value_;
}

int32_t SharedInt32::Peek() const {
  return value_;
}

void SharedInt32::Reset(int32_t value) {
  value_ = value;
}
