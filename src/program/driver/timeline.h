// The fixed running order of the demo's 23 steps.
#pragma once
#include <cstdint>

#include "running_order.h"

// The last step: the end picture held, with the music playing, until Esc (or the mark below).
inline constexpr int TimelineEndStep = 23;
inline constexpr int32_t TimelineEndMark = 5900;
// Where the last step begins in a run without Esc: the end scene's fixed-length reveal ends far past
// its mark (tests/timeline_e2e_test.cpp holds the two together).
inline constexpr int32_t TimelineEndStepTick = 7291;

struct TimelineState {
  int currentStep = 0;
  bool operator==(const TimelineState&) const = default;
};
extern TimelineState Timeline;
// Called at the start of every step (capture tools trace the run with it); a setting, not program state.
extern void (*TimelineStepHook)(int step);

void RunTimeline();
// The steps with their names and where each begins in a run without keys, for hosts.
const RunningOrder& TimelineRunningOrder();
