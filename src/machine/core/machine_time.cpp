// Machine time: the foreground cursor, the interrupt context and the retrace timing.
#include "core/machine_time.h"

#include "rebuild.h"

MachineTimeState MachineTime;

// Outside the record, like the interrupt scope whose bit it keeps (the bus's reset clears its own bit).
uint8_t PortAccessPath = PortAccessForeground;

namespace {
uint64_t InterruptNs = 0;
}  // namespace

void MachineTimeInit(MachineHost* host) {
  Rebuild(MachineTime);
  MachineTime.host = host;
}

InterruptScope::InterruptScope(uint64_t timeNs) {
  PortAccessPath &= static_cast<uint8_t>(~PortAccessForeground);
  InterruptNs = timeNs;
}
InterruptScope::~InterruptScope() {
  PortAccessPath |= PortAccessForeground;
}

uint64_t MachineNowNs() {
  return InInterruptContext() ? InterruptNs : MachineTime.cpuNs;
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
