// The machine clock: foreground charges, events due on the way, retrace frames, foreground ticks, quit.
#include "core/clock.h"

#include <atomic>

#include "core/interrupts.h"
#include "core/machine_time.h"
#include "core/scheduler.h"
#include "core/sound.h"
#include "rebuild.h"

ClockState Clock;

namespace {

// How often, in machine time, the host's foreground hook runs.
constexpr uint64_t ForegroundTickNs = NsPerMs;

// Outside the record: it lives across machine builds and is set from other threads and signal handlers.
std::atomic<bool> QuitFlag{false};

void PublishRetraces() {
  uint64_t first = Clock.nextRetrace;
  uint64_t last = first;
  while (RetraceStartNs(last + 1) <= MachineTime.cpuNs) ++last;
  Clock.nextRetrace = last + 1;
  Clock.nextRetraceNs = RetraceStartNs(Clock.nextRetrace);
  if (MachineTime.host)
    MachineTime.host->OnRetrace(RetraceStartNs(first), first, static_cast<uint32_t>(last - first + 1));
}

// Out of line: the charge that passes nothing (nearly all of them) then saves no registers.
[[gnu::noinline]] void ForegroundAdvanced(bool mayThrow) {
  if (MachineTime.cpuNs >= SchedulerNextEventNs() && !InInterruptContext())
    SchedulerRunUpTo(MachineTime.cpuNs);
  if (MachineTime.cpuNs >= Clock.nextRetraceNs) PublishRetraces();
  if (!mayThrow) return;
  if (MachineTime.cpuNs >= Clock.nextHostTickNs) {
    Clock.nextHostTickNs = MachineTime.cpuNs + ForegroundTickNs;
    if (MachineTime.host) MachineTime.host->OnForegroundTick(MachineTime.cpuNs);
  }
  if (QuitFlag.load(std::memory_order_relaxed) && !Clock.quitDelivered && Clock.quitAllowed &&
      InterruptsEnabled()) {
    Clock.quitDelivered = true;
    throw QuitRequested();
  }
}

}  // namespace

void ClockInit() {
  Rebuild(Clock);
  QuitFlag = false;
}

void ChargeNs(uint64_t ns) {
  if (InInterruptContext()) return;  // the handler's own time is not modelled
  MachineTime.cpuNs += ns;
  // Most charges pass no event, retrace or host tick: only those go further.
  if (MachineTime.cpuNs < SchedulerNextEventNs() && MachineTime.cpuNs < Clock.nextRetraceNs &&
      MachineTime.cpuNs < Clock.nextHostTickNs && !QuitFlag.load(std::memory_order_relaxed))
    return;
  ForegroundAdvanced(true);
}

void ChargeDisplayBytes(uint64_t n) {
  ChargeNs(n * DisplayByteNsTimes16 / 16);
}

void DelayMs(uint32_t ms) {
  // Advance in 1 ms steps so frames, interrupts and the host see every millisecond.
  for (uint32_t i = 0; i < ms; ++i) ChargeNs(NsPerMs);
}

void WaitNextRetraceStart() {
  if (InInterruptContext()) return;
  uint64_t k = MachineTime.cpuNs * RetracePerSecond / NsPerSecond;
  while (RetraceStartNs(k) <= MachineTime.cpuNs) ++k;
  while (k > 0 && RetraceStartNs(k - 1) > MachineTime.cpuNs) --k;
  ChargeNs(RetraceStartNs(k) - MachineTime.cpuNs);
}

void IdleUntilNextEvent() {
  if (InInterruptContext()) return;
  uint64_t next = SchedulerNextEventNs();
  if (next == NeverNs) next = MachineTime.cpuNs + NsPerMs;
  if (next > MachineTime.cpuNs) ChargeNs(next - MachineTime.cpuNs);
}

void MachineRequestQuit() {
  QuitFlag = true;
}

void MachineRequestQuitFromSignal() {
  QuitFlag = true;
}

bool MachineQuitRequested() {
  return QuitFlag.load();
}

void MachineAllowQuit(bool allowed) {
  Clock.quitAllowed = allowed;
  if (allowed) ForegroundAdvanced(true);
}

void MachineFlushAudio() {
  SoundHandOver(MachineTime.cpuNs);
}
