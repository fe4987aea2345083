// The held output level: each change finishes the frames before it, as time-weighted averages.
#include "devices/held_sample.h"

#include <algorithm>

namespace {

constexpr uint64_t FrameUnits = SoundFrameUnits;
constexpr uint32_t RingMask = HeldSample::FrameRing - 1;
static_assert((HeldSample::FrameRing & RingMask) == 0, "the ring is indexed by a mask");

// The time-weighted average of the open frame. The sum is an exact integer (below 2^37), so
// this is the average of the levels (multiples of 1/128) to the last bit.
float OpenFrameAverage(const HeldLevel& h) {
  int64_t sum = h.partial + int64_t{h.sample - 128} * (FrameUnits - h.lastChange);
  return static_cast<float>(static_cast<double>(sum) / (128.0 * FrameUnits));
}

// A change in a later frame than the open one: the open frame is finished with the level it ends
// with, and so is every frame up to the change's, except those already rendered.
[[gnu::noinline]] void FinishFramesBefore(HeldSample& held, uint64_t frame) {
  HeldLevel& h = held.level;
  uint64_t rendered = SoundFramesRendered();
  if (frame - rendered > HeldSample::FrameRing) {
    // Longer than the ring since the last render (a quiet device): the machine renders what it
    // owes first, which leaves nothing to keep.
    SoundRenderOwed();
    rendered = SoundFramesRendered();
  }
  uint64_t f = h.openFrame;
  if (f >= rendered) held.frames[f & RingMask] = OpenFrameAverage(h);
  const float level = UnsignedSampleLevel(h.sample);
  for (f = f + 1 < rendered ? rendered : f + 1; f < frame; ++f) held.frames[f & RingMask] = level;
  h.openFrame = frame;
  h.partial = 0;
  h.lastChange = 0;
}

}  // namespace

namespace {
void TakeChange(HeldLevel& h, SoundInstant at, uint8_t unsignedSample) {
  const uint32_t now = at.offset < h.lastChange ? h.lastChange : at.offset;
  h.partial += int64_t{h.sample - 128} * (now - h.lastChange);
  h.lastChange = now;
  h.sample = unsignedSample;
}

[[gnu::noinline]] void SetInLaterFrame(HeldSample& held, SoundInstant at, uint8_t unsignedSample) {
  FinishFramesBefore(held, at.frame);
  TakeChange(held.level, at, unsignedSample);
}
}  // namespace

namespace {
void SetAt(HeldSample& held, SoundInstant at, uint8_t unsignedSample) {
  HeldLevel& h = held.level;
  if (at.frame != h.openFrame) {
    const uint64_t rendered = SoundFramesRendered();
    if (at.frame != h.openFrame + 1 || h.openFrame < rendered || at.frame - rendered > HeldSample::FrameRing)
      return SetInLaterFrame(held, at, unsignedSample);
    // The usual step at the sample rate: into the next frame.
    held.frames[h.openFrame & RingMask] = OpenFrameAverage(h);
    h.openFrame = at.frame;
    h.partial = 0;
    h.lastChange = 0;
  }
  TakeChange(h, at, unsignedSample);
}

[[gnu::noinline]] void SetAfterCatchUp(HeldSample& held, uint8_t unsignedSample) {
  SetAt(held, SoundCatchUpInstant(), unsignedSample);
}
}  // namespace

void HeldSampleSet(HeldSample& held, uint8_t unsignedSample) {
  // The usual case calls nothing but a jump away from it.
  SoundInstant at;
  if (!SoundPlainCatchUpInstant(at)) return SetAfterCatchUp(held, unsignedSample);
  SetAt(held, at, unsignedSample);
}

void HeldSampleRender(HeldSample& held, float* out, size_t frames) {
  const uint64_t first = SoundFramesRendered();
  const HeldLevel& h = held.level;
  size_t i = 0;
  // Finished frames, then the open one, then the level it holds.
  const size_t finished = h.openFrame <= first ? 0 : std::min<uint64_t>(h.openFrame - first, frames);
  while (i < finished) {
    // In runs that do not wrap around the ring, which the compiler vectorises.
    const size_t at = (first + i) & RingMask,
                 run = std::min<size_t>(finished - i, HeldSample::FrameRing - at);
    const float* from = held.frames + at;
    float* to = out + 2 * i;
    for (size_t k = 0; k < run; ++k) {
      to[2 * k] += from[k];
      to[2 * k + 1] += from[k];
    }
    i += run;
  }
  if (i < frames && first + i == h.openFrame) {
    const float v = OpenFrameAverage(h);
    out[2 * i] += v;
    out[2 * i + 1] += v;
    ++i;
  }
  const float v = UnsignedSampleLevel(h.sample);
  for (; i < frames; ++i) {
    out[2 * i] += v;
    out[2 * i + 1] += v;
  }
}
