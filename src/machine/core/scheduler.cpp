// The scheduler: event sources in time order, the sound rendered up to each event before it fires.
#include "core/scheduler.h"

#include <algorithm>

#include "rebuild.h"
#include "core/sound.h"

SchedulerState Scheduler;

namespace {
EventSource* Earliest(uint64_t& at) {
  EventSource* first = nullptr;
  at = NeverNs;
  for (EventSource* s : Scheduler.sources) {
    uint64_t t = s->NextEventNs();
    if (t < at) {
      at = t;
      first = s;
    }
  }
  return first;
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
  Earliest(Scheduler.nextNs);
}

void SchedulerRunUpTo(uint64_t timeNs) {
  for (;;) {
    uint64_t t;
    EventSource* source = Earliest(t);
    if (!source || t > timeNs) {
      Scheduler.nextNs = t;  // just read from the sources: the refresh, without asking again
      return;
    }
    SoundRenderBeforeEvent(t);
    source->Fire(t);
  }
}
