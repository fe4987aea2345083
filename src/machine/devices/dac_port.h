// An 8-bit unsigned DAC on one I/O port (a parallel-port DAC).
#pragma once
#include <cstddef>
#include <cstdint>

#include "devices/held_sample.h"
#include "host_face.h"

struct DacPortState {
  uint16_t port = 0;     // 0: not installed
  uint8_t value = 0x80;  // the last byte written, which the port reads back
  uint64_t writes = 0;   // samples taken since install
  HeldSample output;
  bool operator==(const DacPortState&) const = default;
};
extern DacPortState DacPort;

// Installs the DAC at port (0: none) and attaches its output; PortBusError when the port is taken.
void DacPortInstall(uint16_t port);
void DacPortRemove();
