// The fixed running order of the demo's 23 steps.
#pragma once
#include <cstdint>

struct TimelineState {
  int currentStep = 0;
  bool operator==(const TimelineState&) const = default;
};
extern TimelineState Timeline;
// Called at the start of every step (capture tools trace the run with it); a setting, not program state.
extern void (*TimelineStepHook)(int step);

void RunTimeline();
