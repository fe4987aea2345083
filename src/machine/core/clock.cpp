// The machine clock: foreground charges, events due on the way, retrace frames, real-time pacing.
#include "core/clock.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/interrupts.h"
#include "core/machine_time.h"
#include "core/rebuild.h"
#include "core/scheduler.h"
#include "core/sound.h"

ClockState Clock;

namespace {

using SteadyClock = std::chrono::steady_clock;

// How far the foreground may run ahead of the present before it sleeps.
constexpr uint64_t RealTimeLeadNs = 2 * NsPerMs;
// How often, in machine time, the host's foreground hook runs.
constexpr uint64_t ForegroundTickNs = NsPerMs;
constexpr uint64_t Never = NeverNs;

// Outside the record: they live across machine builds and are touched from other threads.
std::atomic<bool> QuitFlag{false};
std::atomic<uint32_t> Wakeups{0};
std::mutex WaitMutex;
std::condition_variable WaitCondition;

uint64_t RealTimeVisibleNs() {
  // Caller holds Lock. Machine time as the foreground sees it: the steady
  // clock since the last callback, never past the audio already rendered.
  if (!Clock.anchored) return 0;
  auto wall = SteadyClock::now() - Clock.anchorWall;
  uint64_t t = Clock.anchorMachineNs + static_cast<uint64_t>(std::chrono::nanoseconds(wall).count());
  return t < Clock.renderedNs ? t : Clock.renderedNs;
}

void PublishRetraces() {
  uint64_t first = Clock.nextRetrace;
  uint64_t last = first;
  while (RetraceStartNs(last + 1) <= MachineTime.cpuNs) ++last;
  Clock.nextRetrace = last + 1;
  Clock.nextRetraceNs = RetraceStartNs(Clock.nextRetrace);
  if (MachineTime.host)
    MachineTime.host->OnRetrace(RetraceStartNs(first), first, static_cast<uint32_t>(last - first + 1));
}

// Real time: the foreground waits up to ns (the host's way, or on the clock's condition).
void ForegroundWait(uint64_t ns) {
  if (MachineTime.host && MachineTime.host->WaitInForeground(ns)) return;
  std::unique_lock<std::mutex> wait(WaitMutex);
  WaitCondition.wait_for(wait, std::chrono::nanoseconds(ns));
}

void SleepUntilVisible(uint64_t targetNs) {
  // Real time: wait until the present reaches targetNs (or a key arrives when idling).
  for (;;) {
    uint64_t visible;
    {
      std::lock_guard<std::recursive_mutex> guard(MachineLock());
      visible = RealTimeVisibleNs();
    }
    if (visible >= targetNs || QuitFlag.load()) return;
    uint64_t ahead = targetNs - visible;
    ForegroundWait(ahead < 20 * NsPerMs ? ahead : 20 * NsPerMs);
  }
}

void ForegroundAdvanced(bool mayThrow) {
  if (MachineTime.mode == ClockMode::Headless) {
    if (MachineTime.cpuNs >= SchedulerNextEventNs() && !InInterruptContext())
      SchedulerRunUpTo(MachineTime.cpuNs, nullptr, 0);
  } else if (!Interrupts.foregroundCli) {
    uint64_t visible;
    {
      std::lock_guard<std::recursive_mutex> guard(MachineLock());
      visible = RealTimeVisibleNs();
    }
    // Behind the present (heavy computation is free in the model): catch up.
    if (MachineTime.cpuNs < visible) MachineTime.cpuNs = visible;
    if (MachineTime.cpuNs > visible + RealTimeLeadNs) SleepUntilVisible(MachineTime.cpuNs);
  }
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

void ClockWakeForeground() {
  Wakeups.fetch_add(1);
  WaitCondition.notify_all();
}

void ChargeNs(uint64_t ns) {
  if (InInterruptContext()) return;  // the handler's own time is not modelled
  MachineTime.cpuNs += ns;
  // Most charges pass no event, retrace or host tick: only those go further. (Real time
  // always goes on: the audio thread owns the scheduler's next event there.)
  if (MachineTime.mode == ClockMode::Headless && MachineTime.cpuNs < SchedulerNextEventNs() &&
      MachineTime.cpuNs < Clock.nextRetraceNs && MachineTime.cpuNs < Clock.nextHostTickNs &&
      !QuitFlag.load(std::memory_order_relaxed))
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
  if (MachineTime.mode == ClockMode::Headless) {
    uint64_t next = SchedulerNextEventNs();
    if (next == Never) next = MachineTime.cpuNs + NsPerMs;
    if (next > MachineTime.cpuNs) ChargeNs(next - MachineTime.cpuNs);
    return;
  }
  // Real time: sleep until the next interrupt after our time has happened, or a key arrives.
  uint64_t target = Never;
  uint32_t wakeups = Wakeups.load();
  {
    std::lock_guard<std::recursive_mutex> guard(MachineLock());
    for (uint32_t i = 0; i < InterruptState::IrqHistory && i < Interrupts.irqCount; ++i) {
      uint64_t t = Interrupts.irqTimes[(Interrupts.irqCount - 1 - i) % InterruptState::IrqHistory];
      if (t > MachineTime.cpuNs && t < target) target = t;
    }
    if (target == Never) {
      uint64_t next = SchedulerPeekNextEventNs();
      target = next > MachineTime.cpuNs ? next : MachineTime.cpuNs + NsPerMs;
    }
  }
  for (;;) {
    uint64_t visible;
    {
      std::lock_guard<std::recursive_mutex> guard(MachineLock());
      visible = RealTimeVisibleNs();
    }
    if (visible >= target || Wakeups.load() != wakeups || QuitFlag.load()) {
      uint64_t until = visible < target ? visible : target;
      ChargeNs(until > MachineTime.cpuNs ? until - MachineTime.cpuNs : 0);
      return;
    }
    uint64_t ahead = target - visible;
    ForegroundWait(ahead < 20 * NsPerMs ? ahead : 20 * NsPerMs);
  }
}

void MachineRunAudio(int16_t* stereoOut, size_t frames) {
  std::lock_guard<std::recursive_mutex> guard(MachineLock());
  uint64_t first = Clock.renderedFrames;
  // Rounded up, so that the frame at endNs is exactly the first one after this buffer.
  uint64_t startNs = (first * NsPerSecond + HostAudioRateHz - 1) / HostAudioRateHz;
  uint64_t endNs = ((first + frames) * NsPerSecond + HostAudioRateHz - 1) / HostAudioRateHz;
  SchedulerRunUpTo(endNs, stereoOut, first);
  SoundRenderUpTo(endNs, stereoOut, first);
  Clock.renderedFrames = first + frames;
  Clock.renderedNs = endNs;
  // What this buffer starts with is what the listener hears from now on.
  Clock.anchorMachineNs = startNs;
  Clock.anchorWall = SteadyClock::now();
  Clock.anchored = true;
  WaitCondition.notify_all();
}

void MachineRequestQuit() {
  QuitFlag = true;
  WaitCondition.notify_all();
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
  if (MachineTime.mode != ClockMode::Headless) return;
  SoundRenderUpTo(MachineTime.cpuNs, nullptr, 0);
  SoundFlushHeadless();
}
