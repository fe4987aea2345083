// The processor's side of interrupts: the vector table, the interrupt flag (CLI/STI), running a handler,
// and the interrupt line from the controller (devices/pic), which it asks for what waited when the
// foreground enables interrupts again.
#pragma once
#include <cstdint>

#include "host_face.h"

// Delivers the requests an interrupt controller kept while interrupts were disabled, at timeNs.
using DeliverKeptRequests = void (*)(uint64_t timeNs);

struct InterruptState {
  InterruptHandler vectors[256]{};
  bool flag = true;  // interrupts enabled in the foreground
  DeliverKeptRequests controller = nullptr;
  bool operator==(const InterruptState&) const = default;
};
extern InterruptState Interrupts;

// An empty vector table, interrupts enabled.
void InterruptsInit();
// Runs the handler of a vector as an interrupt at machine time timeNs (an empty vector: nothing).
void RunInterruptHandler(uint8_t vector, uint64_t timeNs);
// The controller on the processor's interrupt line.
void ConnectInterruptController(DeliverKeptRequests controller);
