// The scheduler: devices register their event sources (the PIT today); it renders the sound up to each
// event, in time order, and then fires it.
#pragma once
#include <cstdint>
#include <vector>

inline constexpr uint64_t NeverNs = ~uint64_t{0};

struct EventSource {
  virtual ~EventSource() = default;
  // The event at nextNs happens now; the source sets its next one before it returns.
  virtual void Fire(uint64_t timeNs) = 0;
  // Machine time of the source's next event (NeverNs: none), kept by the source in a plain field,
  // so that the scheduler reads it at every event without a call. A source that moves it outside
  // Fire calls SchedulerRefresh.
  uint64_t nextNs = NeverNs;
};

struct SchedulerState {
  std::vector<EventSource*> sources;
  uint64_t nextNs = NeverNs;     // the earliest next event, as of the last change
  EventSource* first = nullptr;  // its source (null: none)
  uint64_t othersNs = NeverNs;   // the earliest next event of the other sources
  uint32_t searches = 0;         // times the earliest was looked for: a run ends where it was again
  bool operator==(const SchedulerState&) const = default;
};
extern SchedulerState Scheduler;

void SchedulerInit();  // no sources
void AttachEventSource(EventSource* source);
void DetachEventSource(EventSource* source);
// A source's next event moved: re-reads the earliest one.
void SchedulerRefresh();
// The earliest next event as of the last change (cheap: the clock asks on every charge).
inline uint64_t SchedulerNextEventNs() {
  return Scheduler.nextNs;
}
// Fires every event due up to timeNs in order, the sound rendered (or owed) up to each first.
void SchedulerRunUpTo(uint64_t timeNs);
