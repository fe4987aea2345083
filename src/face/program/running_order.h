// The running order as a host shows it (step lists, seek bars): the program fills the table in, a host
// only reads it, so neither needs the other's code. Plain data, no machine behind it.
#pragma once
#include <cstddef>
#include <cstdint>

struct RunningOrderStep {
  int number;        // 1, 2, ... in the order the steps run
  const char* name;  // the host's label: short, plain, lower case and unique ("noise tunnel")
  int32_t tick;      // the tick counter when the step begins in a run without keys
  uint64_t timeNs;   // the machine time then
  // Over within a few milliseconds (a clear or a palette load between two scenes): a seek bar need not
  // mark it.
  bool brief;
};

struct RunningOrder {
  const RunningOrderStep* steps;  // steps[i].number == i + 1
  size_t count;
  // The last step: the program holds its last picture and waits for a key, or for endMark exactly.
  int endStep;
  int32_t endMark;
};
