// The machine clock above machine time: the foreground's charges and waits, the scheduler's events due
// on the way, retrace frames for the host, and the two run modes (headless, real time driven by audio).
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

#include "host_face.h"

struct ClockState {
  uint64_t nextRetrace = 1;                               // number of the next retrace start not yet passed
  uint64_t nextRetraceNs = NsPerSecond / RetracePerSecond;  // its time, kept so a charge needs no division
  uint64_t nextHostTickNs = 0;
  // Real time: the interrupt side's progress, and the anchor of the present.
  uint64_t renderedNs = 0;
  uint64_t renderedFrames = 0;
  uint64_t anchorMachineNs = 0;
  std::chrono::steady_clock::time_point anchorWall{};
  bool anchored = false;
  bool quitDelivered = false;
  bool quitAllowed = false;
  bool operator==(const ClockState&) const = default;
};
extern ClockState Clock;

// Machine start: nothing rendered, no quit asked for.
void ClockInit();
// A key event arrived: wake a foreground idling for one.
void ClockWakeForeground();
