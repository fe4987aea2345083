// The fixed running order of the demo's 23 steps.
#pragma once
#include <cstdint>

#include "running_order.h"

struct TimelineState {
  int currentStep = 0;
  bool operator==(const TimelineState&) const = default;
};
extern TimelineState Timeline;
// Called at the start of every step (capture tools trace the run with it); a setting, not program state.
extern void (*TimelineStepHook)(int step);

// The last step waits for Esc, or for this mark exactly (normally long gone by then).
inline constexpr int TimelineEndStep = 23;
inline constexpr int32_t TimelineEndMark = 5900;

void RunTimeline();
// The steps with their names and where each begins in a run without keys, for hosts.
const RunningOrder& TimelineRunningOrder();
