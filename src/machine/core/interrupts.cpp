// Interrupt vectors, the interrupt flag, running handlers, and values shared with handlers.
#include "core/interrupts.h"

#include "core/machine_time.h"
#include "rebuild.h"

InterruptState Interrupts;

void InterruptsInit() {
  // This also drops the controller, so it has to be connected again afterwards.
  Rebuild(Interrupts);
}

InterruptHandler DosGetVector(uint8_t vector) {
  return Interrupts.vectors[vector];
}

void DosSetVector(uint8_t vector, InterruptHandler handler) {
  Interrupts.vectors[vector] = handler;
}

void RunInterruptHandler(uint8_t vector, uint64_t timeNs) {
  // While the scope lives, ChargeNs adds nothing and MachineNowNs answers timeNs; leaving it
  // returns to the foreground, even if the handler throws.
  InterruptScope scope(timeNs);
  if (InterruptHandler handler = Interrupts.vectors[vector]) handler();
}

void ConnectInterruptController(DeliverKeptRequests controller) {
  Interrupts.controller = controller;
}

bool InterruptsEnabled() {
  return InInterruptContext() ? false : Interrupts.flag;
}

bool DisableInterrupts() {
  // A handler gets false and the foreground's flag stays as it was, so the matching
  // RestoreInterrupts does nothing.
  if (InInterruptContext()) return false;
  bool was = Interrupts.flag;
  Interrupts.flag = false;
  return was;
}

void RestoreInterrupts(bool wasEnabled) {
  // In nested pairs the inner DisableInterrupts returned false, so only the outermost restore
  // enables interrupts and calls the controller.
  if (InInterruptContext() || !wasEnabled || Interrupts.flag) return;
  Interrupts.flag = true;
  if (Interrupts.controller) Interrupts.controller(MachineTime.cpuNs);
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
