// The fixed running order of the demo's 23 steps.
#pragma once
#include <cstdint>

struct TimelineState {
  int currentStep = 0;
  // Called at the start of every step (capture tools trace the run with it).
  void (*onStepStart)(int step) = nullptr;
};
extern TimelineState Timeline;

void RunTimeline();
