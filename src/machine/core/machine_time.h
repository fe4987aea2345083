// Machine time, the ground floor of the machine: the foreground's cursor, the interrupt context, the run
// mode, the host and the lock that serialises the interrupt side with the foreground in real time.
#pragma once
#include <cstdint>
#include <mutex>

#include "host_face.h"

struct MachineTimeState {
  ClockMode mode = ClockMode::Headless;
  MachineHost* host = nullptr;
  uint64_t cpuNs = 0;  // the foreground's cursor
  bool operator==(const MachineTimeState&) const = default;
};
extern MachineTimeState MachineTime;

// Starts machine time at 0 in the given mode, with the given host.
void MachineTimeInit(ClockMode mode, MachineHost* host);

// Serialises the interrupt side (audio callback) and the foreground's device
// accesses in real-time mode. Recursive: a handler's port writes re-enter it.
std::recursive_mutex& MachineLock();

// True while the current thread runs an interrupt handler.
bool InInterruptContext();
// The current thread runs a handler at machine time timeNs while this lives.
class InterruptScope {
 public:
  explicit InterruptScope(uint64_t timeNs);
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

// Input status 1 bit 3 at that time.
bool InRetrace(uint64_t timeNs);
