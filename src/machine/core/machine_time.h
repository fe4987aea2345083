// Machine time, the ground floor of the machine: the foreground's cursor, the interrupt context and the host.
// The whole machine runs on one thread; a host paces it (or not) from its own hooks.
#pragma once
#include <cstdint>

#include "host_face.h"

struct MachineTimeState {
  MachineHost* host = nullptr;
  uint64_t cpuNs = 0;  // the foreground's cursor
  bool operator==(const MachineTimeState&) const = default;
};
extern MachineTimeState MachineTime;

// Starts machine time at 0, with the given host.
void MachineTimeInit(MachineHost* host);

// The reasons, a bit each, why a port access takes the general way (PortAccessPath, program_face.h):
// the interrupt context is kept there as well, so that each of a handler's accesses tests one byte.
inline constexpr uint8_t PortAccessForeground = 1;  // no handler runs: a foreground access charges time
inline constexpr uint8_t PortAccessRecorded = 2;    // the port bus's recorder is attached (core/bus)

// True while an interrupt handler runs.
inline bool InInterruptContext() {
  return !(PortAccessPath & PortAccessForeground);
}
// A handler runs at machine time timeNs while this lives.
class InterruptScope {
 public:
  explicit InterruptScope(uint64_t timeNs);
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

// Input status 1 bit 3 at that time.
bool InRetrace(uint64_t timeNs);
