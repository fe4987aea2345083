// PIT channel 0 in mode 2, raising IRQ 0.
#include "devices/pit.h"

#include "core/bus.h"
#include "core/scheduler.h"
#include "devices/pic.h"
#include "rebuild.h"

PitState Pit;

namespace {

void TimerMoved();

uint64_t NowClk() {
  return PitClockAt(MachineNowNs());
}

// The count as the chip shows it at clock clk (1..reload; 65,536 reads as 0).
uint32_t CountAt(uint64_t clk) {
  uint64_t r = Pit.reload;
  uint64_t elapsed;
  if (clk >= Pit.cycleStartClk) {
    elapsed = (clk - Pit.cycleStartClk) % r;
  } else {
    // Before the count has begun (the clock after a reload, or a count the interrupt moved on): count back.
    uint64_t back = (Pit.cycleStartClk - clk) % r;
    elapsed = back == 0 ? 0 : r - back;
  }
  return static_cast<uint32_t>(r - elapsed);
}

void LoadReload(uint16_t value) {
  uint32_t reload = value == 0 ? 65536u : value;
  if (Pit.waitingForReload) {
    // After a control word the counter starts with the new count on the next clock.
    Pit.reload = reload;
    Pit.cycleStartClk = NowClk() + 1;
    Pit.pendingReload = 0;
    Pit.waitingForReload = false;
  } else {
    Pit.pendingReload = reload;  // taken when the current count ends
  }
  TimerMoved();
}

void WritePitData(uint16_t, uint8_t value) {
  switch (Pit.access) {
    case 1:
      LoadReload(value);
      break;
    case 2:
      LoadReload(static_cast<uint16_t>(value << 8));
      break;
    default:
      if (!Pit.writeHighNext) {
        Pit.writeLow = value;
        Pit.writeHighNext = true;
      } else {
        Pit.writeHighNext = false;
        LoadReload(static_cast<uint16_t>(Pit.writeLow | (value << 8)));
      }
  }
}

uint8_t ReadPitData(uint16_t) {
  uint16_t value = Pit.latched ? Pit.latchValue : static_cast<uint16_t>(CountAt(NowClk()));
  uint8_t byte;
  if (Pit.access == 1) {
    byte = static_cast<uint8_t>(value);
    Pit.latched = false;
  } else if (Pit.access == 2) {
    byte = static_cast<uint8_t>(value >> 8);
    Pit.latched = false;
  } else if (!Pit.readHighNext) {
    byte = static_cast<uint8_t>(value);
    Pit.readHighNext = true;
  } else {
    byte = static_cast<uint8_t>(value >> 8);
    Pit.readHighNext = false;
    Pit.latched = false;
  }
  return byte;
}

void WritePitControl(uint16_t, uint8_t value) {
  if ((value >> 6) != 0) return;  // only channel 0 is wired to anything here
  uint8_t access = (value >> 4) & 3;
  if (access == 0) {
    if (!Pit.latched) {
      Pit.latchValue = static_cast<uint16_t>(CountAt(NowClk()));
      Pit.latched = true;
      Pit.readHighNext = false;
    }
    return;
  }
  Pit.access = access;
  Pit.mode = (value >> 1) & 7;
  Pit.writeHighNext = false;
  Pit.readHighNext = false;
  Pit.latched = false;
  Pit.waitingForReload = true;
  TimerMoved();
}

// Channel 0's output raises IRQ 0 each time its count ends.
struct TimerEvents : EventSource {
  void Fire(uint64_t timeNs) override {
    Pit.cycleStartClk += Pit.reload;
    if (Pit.pendingReload) {
      Pit.reload = Pit.pendingReload;
      Pit.pendingReload = 0;
    }
    // Before the handler, which may program the timer again. A count that fires is not waiting for
    // a reload (that would have taken its event away).
    nextNs = NsAtPitClock(Pit.cycleStartClk + Pit.reload);
    PicRaiseIrq(IrqTimer, timeNs);
  }
};
TimerEvents Timer;

void TimerMoved() {
  Timer.nextNs = PitNextInterruptNs();
  SchedulerRefresh();
}

}  // namespace

// Both conversions run on every timer interrupt (the scheduler asks for the next one):
// they stay in 64 bits while the product fits, the first four hours of machine time,
// where a division by a constant is a multiplication rather than a library call.
uint64_t PitClockAt(uint64_t timeNs) {
  if (timeNs <= ~uint64_t{0} / PitClockHz) return timeNs * PitClockHz / NsPerSecond;
  return static_cast<uint64_t>(static_cast<Uint128>(timeNs) * PitClockHz / NsPerSecond);
}

uint64_t NsAtPitClock(uint64_t clk) {
  if (clk <= (~uint64_t{0} - PitClockHz) / NsPerSecond) [[likely]]
    return (clk * NsPerSecond + PitClockHz - 1) / PitClockHz;
  Uint128 n = static_cast<Uint128>(clk) * NsPerSecond;
  return static_cast<uint64_t>((n + PitClockHz - 1) / PitClockHz);
}

uint64_t PitNextInterruptNs() {
  if (Pit.waitingForReload) return NeverNs;
  return NsAtPitClock(Pit.cycleStartClk + Pit.reload);
}

uint32_t PitDivisor() {
  return Pit.pendingReload ? Pit.pendingReload : Pit.reload;
}

void PitInit() {
  Rebuild(Pit);
  Timer.nextNs = PitNextInterruptNs();
  RegisterPort(PortPitChannel0, {"PIT channel 0 data", ReadPitData, WritePitData, nullptr});
  RegisterPort(PortPitControl, {"PIT mode/command", nullptr, WritePitControl, nullptr});
  AttachEventSource(&Timer);
}
