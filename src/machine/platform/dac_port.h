// An 8-bit unsigned DAC on one I/O port (a parallel-port DAC), and the held output level it shares with the
// DSP.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host_face.h"


// One output level, held from the machine time it was written until the next
// write, and resampled to the host rate: each host frame is the time-weighted
// average of the levels it covered, so writes at any rate keep their place.
struct HeldSample {
  float level = 0.0f;       // full scale +-1
  uint64_t openFrame = 0;   // the host frame not yet rendered that partial belongs to
  uint64_t lastChange = 0;  // time of the last change in host-frame units (ns x HostAudioRateHz)
  double partial = 0.0;     // level x time inside openFrame before lastChange
  bool operator==(const HeldSample&) const = default;
};
// The level changes now (MachineNowNs). The caller has called SoundCatchUp first.
void HeldSampleSet(HeldSample& held, float level);
// Adds the held signal to `frames` stereo frames starting at the machine's next frame.
void HeldSampleRender(HeldSample& held, float* stereoAccumulate, size_t frames);
// An unsigned 8-bit sample as a level: 80h is silence.
inline float UnsignedSampleLevel(uint8_t value) {
  return static_cast<float>(value - 128) * (1.0f / 128.0f);
}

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
