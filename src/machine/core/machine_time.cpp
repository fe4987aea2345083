// Machine time: the foreground cursor, the interrupt context and the retrace timing.
#include "core/machine_time.h"

#include "rebuild.h"

MachineTimeState MachineTime;

namespace {
bool InInterrupt = false;
uint64_t InterruptNs = 0;
}  // namespace

void MachineTimeInit(MachineHost* host) {
  Rebuild(MachineTime);
  MachineTime.host = host;
}

InterruptScope::InterruptScope(uint64_t timeNs) {
  InInterrupt = true;
  InterruptNs = timeNs;
}
InterruptScope::~InterruptScope() {
  InInterrupt = false;
}

bool InInterruptContext() {
  return InInterrupt;
}

uint64_t MachineNowNs() {
  return InInterrupt ? InterruptNs : MachineTime.cpuNs;
}

void SetMachineHost(MachineHost* host) {
  MachineTime.host = host;
}
MachineHost* GetMachineHost() {
  return MachineTime.host;
}

uint64_t RetraceStartNs(uint64_t index) {
  return index * NsPerSecond / RetracePerSecond;
}

bool InRetrace(uint64_t timeNs) {
  uint64_t k = timeNs * RetracePerSecond / NsPerSecond;
  while (RetraceStartNs(k + 1) <= timeNs) ++k;
  while (k > 0 && RetraceStartNs(k) > timeNs) --k;
  return timeNs - RetraceStartNs(k) < RetracePulseNs;
}
