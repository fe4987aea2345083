// Interrupt vectors, the interrupt flag, timer interrupt delivery and values shared with handlers.
#include "core/interrupts.h"

#include <mutex>

#include "core/machine_time.h"
#include "core/rebuild.h"

InterruptState Interrupts;

namespace {
void DeliverTimerInterrupt(uint64_t timeNs) {
  InterruptScope scope(timeNs);
  InterruptHandler handler = DosGetVector(8);
  if (handler) handler();
  Interrupts.irqTimes[Interrupts.irqCount % InterruptState::IrqHistory] = timeNs;
  ++Interrupts.irqCount;
  if (MachineHost* host = GetMachineHost()) host->OnTimerInterrupt(timeNs);
}
}  // namespace

void InterruptsInit() {
  Rebuild(Interrupts);
}

InterruptHandler DosGetVector(uint8_t vector) {
  // Read on every timer interrupt: a headless run has one thread and takes no lock.
  if (MachineClockMode() == ClockMode::Headless) return Interrupts.vectors[vector];
  std::lock_guard<std::recursive_mutex> guard(MachineLock());
  return Interrupts.vectors[vector];
}

void DosSetVector(uint8_t vector, InterruptHandler handler) {
  std::lock_guard<std::recursive_mutex> guard(MachineLock());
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
  if (was) {
    if (MachineClockMode() == ClockMode::RealTime) {
      MachineLock().lock();
      Interrupts.foregroundCli = true;
    }
    Interrupts.flag = false;
  }
  return was;
}

void RestoreInterrupts(bool wasEnabled) {
  if (InInterruptContext() || !wasEnabled || Interrupts.flag) return;
  Interrupts.flag = true;
  if (MachineClockMode() == ClockMode::RealTime) {
    Interrupts.foregroundCli = false;
    MachineLock().unlock();
    return;
  }
  if (Interrupts.irqPending) {
    Interrupts.irqPending = false;
    DeliverTimerInterrupt(MachineTime.cpuNs);
  }
}

void SharedInt32::Store(int32_t value) {
  uint64_t t = MachineNowNs();
  // Headless runs have one thread: the handler's stores need no lock either.
  std::unique_lock<std::mutex> guard(lock_, std::defer_lock);
  if (MachineClockMode() != ClockMode::Headless) guard.lock();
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
    const Entry& e = ring_[(count_ - 1 - i) % History];
    if (e.timeNs <= now) return e.value;
  }
  return ring_[(count_ - available) % History].value;
}

int32_t SharedInt32::Peek() const {
  if (MachineClockMode() == ClockMode::Headless) return newest_;
  std::lock_guard<std::mutex> guard(lock_);
  return newest_;
}

void SharedInt32::Reset(int32_t value) {
  std::lock_guard<std::mutex> guard(lock_);
  count_ = 0;
  newest_ = value;
}
