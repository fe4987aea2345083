// Interrupt vector table, the BIOS timer tick and values shared with handlers.
#include "platform/interrupts.h"

#include <atomic>

#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/clock_internal.h"
#include "platform/pit.h"

namespace {
// Holds the 256-entry interrupt table and the BIOS tick count, and implements the value a handler
// shares with the foreground. Vector access goes through MachineLock, whereas the tick count is
// atomic, so BiosTickCount takes no lock. Store appends time-stamped values to a ring, and in real
// time Load walks it back from the newest to find what the foreground may already see.
struct VectorState {
  InterruptHandler vectors[256]{};
  std::atomic<uint32_t> biosTicks{0};
};
VectorState Vectors;
}  // namespace

InterruptHandler DosGetVector(uint8_t vector) {
  std::lock_guard<std::recursive_mutex> guard(MachineLock());
  return Vectors.vectors[vector];
}

void DosSetVector(uint8_t vector, InterruptHandler handler) {
  std::lock_guard<std::recursive_mutex> guard(MachineLock());
  Vectors.vectors[vector] = handler;
}

void BiosTimerTick() {
  Vectors.biosTicks.fetch_add(1, std::memory_order_relaxed);
  // End of interrupt: without it the controller would hold back further timer interrupts.
  OutPort8(PortPicCommand, 0x20);
}

uint32_t BiosTickCount() {
  return Vectors.biosTicks.load(std::memory_order_relaxed);
}

void ResetVectorTable() {
  for (auto& v : Vectors.vectors) v = nullptr;
  Vectors.vectors[8] = BiosTimerTick;
  Vectors.biosTicks = 0;
  VectorsInit();
}

void SharedInt32::Store(int32_t value) {
  uint64_t t = MachineNowNs();
  std::lock_guard<std::mutex> guard(lock_);
  ring_[count_ % History] = {t, value};
  ++count_;
  newest_ = value;
}

int32_t SharedInt32::Load() {
  // Headless runs have one thread: every stored value is already in the past.
  if (MachineClockMode() == ClockMode::Headless) return newest_;
  std::lock_guard<std::mutex> guard(lock_);
  if (count_ == 0) return newest_;
  // The newest value stored at or before the foreground's time.
  uint64_t now = MachineNowNs();
  uint32_t available = count_ < History ? count_ : History;
  for (uint32_t i = 0; i < available; ++i) {
    // Goes from newest to oldest: with count_ at 70, i = 0 reads slot 69 % 64 = 5 and i = 63 reads
    // slot 6, the oldest kept.
    const Entry& e = ring_[(count_ - 1 - i) % History];
    if (e.timeNs <= now) return e.value;
  }
  return ring_[(count_ - available) % History].value;
}

int32_t SharedInt32::Peek() const {
  std::lock_guard<std::mutex> guard(lock_);
  return newest_;
}

void SharedInt32::Reset(int32_t value) {
  std::lock_guard<std::mutex> guard(lock_);
  count_ = 0;
  newest_ = value;
}
