// The interrupt controller: IRQ lines to vectors, requests kept while interrupts are off, EOI.
#include "devices/pic.h"

#include "core/bus.h"
#include "core/interrupts.h"
#include "core/machine_time.h"
#include "rebuild.h"

// A raised line either runs its handler at once or leaves a bit in Pic.requests, which
// DeliverRequests later drains; no delivery waits for an end-of-interrupt.
PicState Pic;

namespace {
void Deliver(uint8_t line, uint64_t timeNs) {
  RunInterruptHandler(static_cast<uint8_t>(PicFirstVector + line), timeNs);
  if (line != IrqTimer) return;
  if (MachineHost* host = GetMachineHost(); host && host->wantsTimerInterrupts)
    host->OnTimerInterrupt(timeNs);
}

void DeliverRequests(uint64_t timeNs) {
  // The scan never turns back: a line at or below the current one, requested by a handler, stays
  // pending for the next call.
  for (uint8_t line = 0; line < PicLines && Pic.requests; ++line) {
    uint8_t bit = static_cast<uint8_t>(1u << line);
    if (!(Pic.requests & bit)) continue;
    // Cleared before the handler runs, so a request it leaves for the same line survives.
    Pic.requests = static_cast<uint8_t>(Pic.requests & ~bit);
    Deliver(line, timeNs);
  }
}

void WritePicCommand(uint16_t, uint8_t value) {
  if (value == 0x20) ++Pic.eoiCount;
}
}  // namespace

void PicInit() {
  Rebuild(Pic);
  RegisterPort(PortPicCommand, {"PIC command", nullptr, WritePicCommand, nullptr});
  ConnectInterruptController(DeliverRequests);
}

void PicRaiseIrq(uint8_t line, uint64_t timeNs) {
  if (InterruptsEnabled()) {
    Deliver(line, timeNs);
  } else {
    // The raise time is dropped, and repeats merge into one bit.
    Pic.requests = static_cast<uint8_t>(Pic.requests | (1u << line));
  }
}
