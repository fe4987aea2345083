// A held output level as a sound source: what an 8-bit DAC and a Sound Blaster's direct mode both play,
// each sample held from the machine time it was written until the next.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/sound.h"
#include "host_face.h"

// One output level, held from the machine time it was written until the next
// write, and resampled to the host rate: each host frame is the time-weighted
// average of the levels it covered, so writes at any rate keep their place.
// Times are in host-frame units (ns x HostAudioRateHz: frame k starts at k x NsPerSecond).
// A write finishes the frames before its own at once, as frames: the output may be rendered
// long after it (the machine does so headless, in stretches, when every source keeps times this
// way), and the render then only copies them.
struct HeldLevel {
  // 64-bit, as the sums they enter are.
  int64_t level = 0;        // the level, as an unsigned 8-bit sample less 80h
  uint64_t lastChange = 0;  // time of the last change, from openFrame's start (up to SoundFrameUnits)
  uint64_t openFrame = 0;   // the host frame of the last change
  // The open frame's sum of level x time, as if the level held to the frame's end: finishing the
  // frame only converts it. An exact integer (below 2^37).
  int64_t sum = 0;
  uint64_t openStart = 0;  // openFrame x SoundFrameUnits (modulo 2^64): the change at the sample
                           // rate finds its frame from it with a subtraction, not a division
  bool operator==(const HeldLevel&) const = default;
};
struct HeldSample {
  HeldLevel level;
  // The finished frames not yet rendered, [the machine's next frame, openFrame), by frame number
  // modulo the size.
  static constexpr uint32_t FrameRing = 2048;
  float frames[FrameRing]{};
  bool operator==(const HeldSample&) const = default;
};
// The level changes now (MachineNowNs) to that of an unsigned 8-bit sample (the machine catches up
// first).
void HeldSampleSet(HeldSample& held, uint8_t unsignedSample);
// Adds the held signal to `frames` stereo frames starting at the machine's next frame.
void HeldSampleRender(HeldSample& held, float* stereoAccumulate, size_t frames);
// The same, stored instead of added.
void HeldSampleRenderOver(HeldSample& held, float* stereo, size_t frames);
// A device's held output as one of the machine's sound sources.
struct HeldSampleSource : SoundSource {
  explicit HeldSampleSource(HeldSample& output) : held(output) {}
  void Render(float* out, size_t frames) override { HeldSampleRender(held, out, frames); }
  void RenderFirst(float* out, size_t frames) override { HeldSampleRenderOver(held, out, frames); }
  bool StoresFirst() const override { return true; }
  bool KeepsChangeTimes() const override { return true; }
  HeldSample& held;
};
// An unsigned 8-bit sample as a level: 80h is silence.
inline float UnsignedSampleLevel(uint8_t value) {
  return static_cast<float>(value - 128) * (1.0f / 128.0f);
}
