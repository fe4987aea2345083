// The machine clock above machine time: the foreground's charges and waits, the scheduler's events due on
// the way, retrace frames and foreground ticks for the host. It knows one way to run: up to the time the
// foreground has reached. Whether that runs at the speed of the host's sound or as fast as it goes is the
// host's business, done in its foreground tick.
#pragma once
#include <cstdint>

#include "host_face.h"

struct ClockState {
  uint64_t nextRetrace = 1;                                 // number of the next retrace start not yet passed
  uint64_t nextRetraceNs = NsPerSecond / RetracePerSecond;  // its time, kept so a charge needs no division
  uint64_t nextHostTickNs = 0;
  bool quitDelivered = false;
  bool quitAllowed = false;
  bool operator==(const ClockState&) const = default;
};
extern ClockState Clock;

// Machine start: no quit asked for.
void ClockInit();
