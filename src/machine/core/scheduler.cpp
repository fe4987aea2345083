// The scheduler: event sources in time order, the sound rendered up to each event before it fires.
#include "core/scheduler.h"

#include <algorithm>

#include "core/sound.h"
#include "rebuild.h"

SchedulerState Scheduler;

namespace {
void FindEarliest() {
  if (Scheduler.sources.size() == 1) {  // the PIT alone, as a rule: no search
    EventSource* only = Scheduler.sources.front();
    Scheduler.nextNs = only->nextNs;
    Scheduler.first = only->nextNs == NeverNs ? nullptr : only;
    return;
  }
  EventSource* first = nullptr;
  uint64_t at = NeverNs;
  for (EventSource* s : Scheduler.sources) {
    if (s->nextNs < at) {
      at = s->nextNs;
      first = s;
    }
  }
  Scheduler.nextNs = at;
  Scheduler.first = first;
}
}  // namespace

void SchedulerInit() {
  Rebuild(Scheduler);
}

void AttachEventSource(EventSource* source) {
  Scheduler.sources.push_back(source);
  SchedulerRefresh();
}

void DetachEventSource(EventSource* source) {
  Scheduler.sources.erase(std::remove(Scheduler.sources.begin(), Scheduler.sources.end(), source),
                          Scheduler.sources.end());
  SchedulerRefresh();
}

void SchedulerRefresh() {
  FindEarliest();
}

void SchedulerRunUpTo(uint64_t timeNs) {
  // The earliest event is re-read after each one: its handler may have moved any source.
  while (Scheduler.first && Scheduler.nextNs <= timeNs) {
    const uint64_t t = Scheduler.nextNs;
    SoundRenderBeforeEvent(t);
    Scheduler.first->Fire(t);
    FindEarliest();
  }
}
