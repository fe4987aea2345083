// The machine clock: foreground cursor, timer interrupt delivery, retrace frames, real-time pacing.
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/clock_internal.h"
#include "platform/costs.h"
#include "platform/interrupts.h"
#include "platform/pit.h"
#include "platform/sound.h"
#include "platform/vga.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// How far the foreground may run ahead of the present before it sleeps.
constexpr uint64_t RealTimeLeadNs = 2 * NsPerMs;
// How often, in machine time, the host's foreground hook runs.
constexpr uint64_t ForegroundTickNs = NsPerMs;
constexpr uint64_t Never = ~uint64_t{0};

struct ClockState {
  ClockMode mode = ClockMode::Headless;
  MachineHost* host = nullptr;
  uint64_t cpuNs = 0;          // the foreground's cursor
  uint64_t nextIrqNs = Never;  // next timer interrupt (headless)
  uint64_t nextRetrace = 1;    // number of the next retrace start not yet passed
  uint64_t nextRetraceNs = 0;  // its time, kept so a charge needs no division
  uint64_t nextHostTickNs = 0;
  bool irqPending = false;     // raised while interrupts were disabled
  bool foregroundCli = false;  // real time: the foreground holds the machine lock
  // Real time: the interrupt side's progress, and the anchor of the present.
  uint64_t renderedNs = 0;
  uint64_t renderedFrames = 0;
  uint64_t anchorMachineNs = 0;
  SteadyClock::time_point anchorWall{};
  bool anchored = false;
  static constexpr int IrqHistory = 64;
  uint64_t irqTimes[IrqHistory]{};
  uint32_t irqCount = 0;
  std::atomic<bool> quitRequested{false};
  bool quitDelivered = false;
  bool quitAllowed = false;
  std::atomic<uint32_t> wakeups{0};
};

ClockState Clock;
std::recursive_mutex Lock;
std::mutex WaitMutex;
std::condition_variable WaitCondition;

thread_local bool InInterrupt = false;
thread_local uint64_t InterruptNs = 0;

uint64_t RealTimeVisibleNs() {
  // Caller holds Lock. Machine time as the foreground sees it: the steady
  // clock since the last callback, never past the audio already rendered.
  if (!Clock.anchored) return 0;
  auto wall = SteadyClock::now() - Clock.anchorWall;
  uint64_t t = Clock.anchorMachineNs + static_cast<uint64_t>(std::chrono::nanoseconds(wall).count());
  return t < Clock.renderedNs ? t : Clock.renderedNs;
}

void DeliverTimerInterrupt(uint64_t timeNs) {
  struct Scope {
    explicit Scope(uint64_t t) {
      InInterrupt = true;
      InterruptNs = t;
    }
    ~Scope() { InInterrupt = false; }
  } scope(timeNs);
  InterruptHandler handler = DosGetVector(8);
  if (handler) handler();
  Clock.irqTimes[Clock.irqCount % ClockState::IrqHistory] = timeNs;
  ++Clock.irqCount;
  if (Clock.host) Clock.host->OnTimerInterrupt(timeNs);
}

// Raises every timer interrupt due up to timeNs, rendering sound up to each.
void RunInterruptsUpTo(uint64_t timeNs, int16_t* rtBuffer, uint64_t rtFirstFrame) {
  for (;;) {
    uint64_t t = PitNextInterruptNs();
    if (t > timeNs) break;
    SoundRenderUpTo(t, rtBuffer, rtFirstFrame);
    PitInterruptRaised();
    if (InterruptsEnabled()) {
      DeliverTimerInterrupt(t);
    } else {
      Clock.irqPending = true;  // the interrupt controller keeps one request
    }
  }
  Clock.nextIrqNs = PitNextInterruptNs();
}

void PublishRetraces() {
  uint64_t first = Clock.nextRetrace;
  uint64_t last = first;
  while (RetraceStartNs(last + 1) <= Clock.cpuNs) ++last;
  Clock.nextRetrace = last + 1;
  Clock.nextRetraceNs = RetraceStartNs(Clock.nextRetrace);
  if (Clock.host)
    Clock.host->OnRetrace(RetraceStartNs(first), first, static_cast<uint32_t>(last - first + 1));
}

void SleepUntilVisible(uint64_t targetNs) {
  // Real time: wait until the present reaches targetNs (or a key arrives when idling).
  for (;;) {
    uint64_t visible;
    {
      std::lock_guard<std::recursive_mutex> guard(Lock);
      visible = RealTimeVisibleNs();
    }
    if (visible >= targetNs || Clock.quitRequested.load()) return;
    uint64_t ahead = targetNs - visible;
    std::unique_lock<std::mutex> wait(WaitMutex);
    WaitCondition.wait_for(wait, std::chrono::nanoseconds(ahead < 20 * NsPerMs ? ahead : 20 * NsPerMs));
  }
}

void ForegroundAdvanced(bool mayThrow) {
  if (Clock.mode == ClockMode::Headless) {
    if (Clock.cpuNs >= Clock.nextIrqNs && !InInterrupt) RunInterruptsUpTo(Clock.cpuNs, nullptr, 0);
  } else if (!Clock.foregroundCli) {
    uint64_t visible;
    {
      std::lock_guard<std::recursive_mutex> guard(Lock);
      visible = RealTimeVisibleNs();
    }
    // Behind the present (heavy computation is free in the model): catch up.
    if (Clock.cpuNs < visible) Clock.cpuNs = visible;
    if (Clock.cpuNs > visible + RealTimeLeadNs) SleepUntilVisible(Clock.cpuNs);
  }
  if (Clock.cpuNs >= Clock.nextRetraceNs) PublishRetraces();
  if (!mayThrow) return;
  if (Clock.cpuNs >= Clock.nextHostTickNs) {
    Clock.nextHostTickNs = Clock.cpuNs + ForegroundTickNs;
    if (Clock.host) Clock.host->OnForegroundTick(Clock.cpuNs);
  }
  if (Clock.quitRequested.load(std::memory_order_relaxed) && !Clock.quitDelivered && Clock.quitAllowed &&
      InterruptsEnabled()) {
    Clock.quitDelivered = true;
    throw QuitRequested();
  }
}

}  // namespace

std::recursive_mutex& MachineLock() {
  return Lock;
}

void ClockInit(ClockMode mode, MachineHost* host) {
  Clock.mode = mode;
  Clock.host = host;
  Clock.cpuNs = 0;
  Clock.nextRetrace = 1;
  Clock.nextRetraceNs = RetraceStartNs(1);
  Clock.nextHostTickNs = 0;
  Clock.irqPending = false;
  Clock.foregroundCli = false;
  Clock.renderedNs = 0;
  Clock.renderedFrames = 0;
  Clock.anchorMachineNs = 0;
  Clock.anchored = false;
  Clock.irqCount = 0;
  Clock.quitRequested = false;
  Clock.quitDelivered = false;
  Clock.quitAllowed = false;
  Clock.nextIrqNs = PitNextInterruptNs();
}

void ClockShutdown() {
  Clock.host = nullptr;
}

void ClockPitChanged() {
  if (Clock.mode == ClockMode::Headless) Clock.nextIrqNs = PitNextInterruptNs();
}

void ClockWakeForeground() {
  Clock.wakeups.fetch_add(1);
  WaitCondition.notify_all();
}

uint64_t MachineNowNs() {
  return InInterrupt ? InterruptNs : Clock.cpuNs;
}

bool InInterruptContext() {
  return InInterrupt;
}

void ChargeNs(uint64_t ns) {
  if (InInterrupt) return;  // the handler's own time is not modelled
  Clock.cpuNs += ns;
  ForegroundAdvanced(true);
}

void ChargeDisplayBytes(uint64_t n) {
  ChargeNs(n * DisplayByteNsTimes16 / 16);
}

void DelayMs(uint32_t ms) {
  // Advance in 1 ms steps so frames, interrupts and the host see every millisecond.
  for (uint32_t i = 0; i < ms; ++i) ChargeNs(NsPerMs);
}

uint64_t RetraceStartNs(uint64_t index) {
  return index * NsPerSecond / RetracePerSecond;
}

bool InRetrace(uint64_t timeNs) {
  uint64_t k = timeNs * RetracePerSecond / NsPerSecond;
  while (RetraceStartNs(k + 1) <= timeNs) ++k;
  while (k > 0 && RetraceStartNs(k) > timeNs) --k;
  return timeNs - RetraceStartNs(k) < RetracePulseNs;
}

void WaitNextRetraceStart() {
  if (InInterrupt) return;
  uint64_t k = Clock.cpuNs * RetracePerSecond / NsPerSecond;
  while (RetraceStartNs(k) <= Clock.cpuNs) ++k;
  while (k > 0 && RetraceStartNs(k - 1) > Clock.cpuNs) --k;
  ChargeNs(RetraceStartNs(k) - Clock.cpuNs);
}

void IdleUntilNextEvent() {
  if (InInterrupt) return;
  if (Clock.mode == ClockMode::Headless) {
    uint64_t next = Clock.nextIrqNs;
    if (next == Never) next = Clock.cpuNs + NsPerMs;
    if (next > Clock.cpuNs) ChargeNs(next - Clock.cpuNs);
    return;
  }
  // Real time: sleep until the next interrupt after our time has happened, or a key arrives.
  uint64_t target = Never;
  uint32_t wakeups = Clock.wakeups.load();
  {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    for (uint32_t i = 0; i < ClockState::IrqHistory && i < Clock.irqCount; ++i) {
      uint64_t t = Clock.irqTimes[(Clock.irqCount - 1 - i) % ClockState::IrqHistory];
      if (t > Clock.cpuNs && t < target) target = t;
    }
    if (target == Never) {
      uint64_t next = PitNextInterruptNs();
      target = next > Clock.cpuNs ? next : Clock.cpuNs + NsPerMs;
    }
  }
  for (;;) {
    uint64_t visible;
    {
      std::lock_guard<std::recursive_mutex> guard(Lock);
      visible = RealTimeVisibleNs();
    }
    if (visible >= target || Clock.wakeups.load() != wakeups || Clock.quitRequested.load()) {
      uint64_t until = visible < target ? visible : target;
      ChargeNs(until > Clock.cpuNs ? until - Clock.cpuNs : 0);
      return;
    }
    std::unique_lock<std::mutex> wait(WaitMutex);
    uint64_t ahead = target - visible;
    WaitCondition.wait_for(wait, std::chrono::nanoseconds(ahead < 20 * NsPerMs ? ahead : 20 * NsPerMs));
  }
}

ClockMode MachineClockMode() {
  return Clock.mode;
}
void SetMachineHost(MachineHost* host) {
  Clock.host = host;
}
MachineHost* GetMachineHost() {
  return Clock.host;
}

void CaptureFrame(Frame& frame) {
  frame.mode = Vga.mode;
  VgaSnapshot(frame.pixels, frame.dac);
}

void MachineRunAudio(int16_t* stereoOut, size_t frames) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  uint64_t first = Clock.renderedFrames;
  // Rounded up, so that the frame at endNs is exactly the first one after this buffer.
  uint64_t startNs = (first * NsPerSecond + HostAudioRateHz - 1) / HostAudioRateHz;
  uint64_t endNs = ((first + frames) * NsPerSecond + HostAudioRateHz - 1) / HostAudioRateHz;
  RunInterruptsUpTo(endNs, stereoOut, first);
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
  Clock.quitRequested = true;
  WaitCondition.notify_all();
}

void MachineRequestQuitFromSignal() {
  Clock.quitRequested = true;
}

bool MachineQuitRequested() {
  return Clock.quitRequested.load();
}

void MachineAllowQuit(bool allowed) {
  Clock.quitAllowed = allowed;
  if (allowed) ForegroundAdvanced(true);
}

void MachineFlushAudio() {
  if (Clock.mode != ClockMode::Headless) return;
  SoundRenderUpTo(Clock.cpuNs, nullptr, 0);
  SoundFlushHeadless();
}

// --- interrupts-disabled sections ---

namespace {
bool InterruptFlag = true;
}

bool InterruptsEnabled() {
  return InInterrupt ? false : InterruptFlag;
}

bool DisableInterrupts() {
  if (InInterrupt) return false;
  bool was = InterruptFlag;
  if (was) {
    if (Clock.mode == ClockMode::RealTime) {
      Lock.lock();
      Clock.foregroundCli = true;
    }
    InterruptFlag = false;
  }
  return was;
}

void RestoreInterrupts(bool wasEnabled) {
  if (InInterrupt || !wasEnabled || InterruptFlag) return;
  InterruptFlag = true;
  if (Clock.mode == ClockMode::RealTime) {
    Clock.foregroundCli = false;
    Lock.unlock();
    return;
  }
  if (Clock.irqPending) {
    Clock.irqPending = false;
    DeliverTimerInterrupt(Clock.cpuNs);
  }
}

void VectorsInit() {
  InterruptFlag = true;
}
