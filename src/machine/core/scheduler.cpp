// The scheduler: event sources in time order, the sound rendered up to each event before it fires.
#include "core/scheduler.h"

#include <algorithm>

#include "core/sound.h"
#include "rebuild.h"

SchedulerState Scheduler;

namespace {
void FindEarliest() {
  ++Scheduler.searches;
  if (Scheduler.sources.size() == 1) {  // the PIT alone, as a rule: no search
    EventSource* only = Scheduler.sources.front();
    Scheduler.nextNs = only->nextNs;
    Scheduler.first = only->nextNs == NeverNs ? nullptr : only;
    Scheduler.othersNs = NeverNs;
    return;
  }
  // The first attached of those whose event comes first, as the scheduler has always taken them.
  EventSource* first = nullptr;
  uint64_t at = NeverNs, others = NeverNs;
  for (EventSource* s : Scheduler.sources) {
    if (s->nextNs < at) {
      others = at;
      at = s->nextNs;
      first = s;
    } else if (s->nextNs < others) {
      others = s->nextNs;
    }
  }
  Scheduler.nextNs = at;
  Scheduler.first = first;
  Scheduler.othersNs = others;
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
  while (Scheduler.first && Scheduler.nextNs <= timeNs) {
    // A run of one source's events (the timer's, 44,100 a second with the software-mixed sound) without
    // a search between them: while no source moves outside its own Fire, the others keep their events,
    // and the source's next one is the earliest as long as it comes before all of theirs.
    EventSource& source = *Scheduler.first;
    const uint64_t others = Scheduler.othersNs;
    const uint32_t searches = Scheduler.searches;
    uint64_t t = Scheduler.nextNs;
    for (;;) {
      SoundRenderBeforeEvent(t);
      source.Fire(t);
      // A refresh in the handler found the earliest again.
      if (Scheduler.searches != searches) break;
      t = source.nextNs;
      if (t >= others) {  // another source's turn, or a tie the search settles
        FindEarliest();
        break;
      }
      Scheduler.nextNs = t;
      if (t > timeNs) break;
    }
  }
}
