// The numeric co-processor socket: an 80387 that answers FNINIT/FNSTSW/FNSTCW, or an empty socket.
#pragma once
#include <cstdint>

#include "host_face.h"

// What the co-processor holds that a probe can see. An empty socket holds nothing.
struct FpuState {
  bool present = false;
  uint16_t status = 0;
  uint16_t control = 0x0040;  // at power-on; FNINIT sets 037Fh
  bool operator==(const FpuState&) const = default;
};
extern FpuState Fpu;

// Fits a co-processor (or leaves the socket empty) in its power-on state.
void FpuInstall(bool present);
