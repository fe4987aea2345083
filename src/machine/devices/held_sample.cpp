// The held output level: each change finishes the frames before it, as time-weighted averages.
#include "devices/held_sample.h"

#include <algorithm>

namespace {

constexpr uint64_t FrameUnits = SoundFrameUnits;
constexpr uint32_t RingMask = HeldSample::FrameRing - 1;
static_assert((HeldSample::FrameRing & RingMask) == 0, "the ring is indexed by a mask");

// A frame's time-weighted average from its sum. The sum is an exact integer (below 2^37), so this
// is the average of the levels (multiples of 1/128) to the last bit.
float FrameAverage(int64_t sum) {
  return static_cast<float>(static_cast<double>(sum) / (128.0 * FrameUnits));
}

// The level (less 80h) as the stream has it.
float LevelValue(int64_t level) {
  return static_cast<float>(level) * (1.0f / 128.0f);
}

// The level opens `frame`, holding from its start.
void OpenFrame(HeldLevel& h, uint64_t frame) {
  h.openFrame = frame;
  h.openStart = frame * FrameUnits;
  h.lastChange = 0;
  h.sum = int64_t{h.level} * FrameUnits;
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
  if (f >= rendered) held.frames[f & RingMask] = FrameAverage(h.sum);
  const float level = LevelValue(h.level);
  for (f = f + 1 < rendered ? rendered : f + 1; f < frame; ++f) held.frames[f & RingMask] = level;
  OpenFrame(h, frame);
}

// The change at `offset` into the open frame (never before the last one).
void TakeChange(HeldLevel& h, uint64_t offset, uint8_t unsignedSample) {
  const uint64_t at = offset < h.lastChange ? h.lastChange : offset;
  const int64_t level = int64_t{unsignedSample} - 128;
  h.sum += int64_t{level - h.level} * (FrameUnits - at);
  h.lastChange = at;
  h.level = level;
}

// The change in general: the machine catches up first, which may render, and the change may lie
// any number of frames on.
[[gnu::noinline]] void SetAfterCatchUp(HeldSample& held, uint8_t unsignedSample) {
  const SoundInstant at = SoundCatchUpInstant();
  if (at.frame != held.level.openFrame) FinishFramesBefore(held, at.frame);
  TakeChange(held.level, at.offset, unsignedSample);
}

}  // namespace

static_assert(HeldSample::FrameRing > SoundMaxOwedNs * HostAudioRateHz / NsPerSecond + 2,
              "the ring holds every frame a plain change may finish");

void HeldSampleSet(HeldSample& held, uint8_t unsignedSample) {
  // The usual change, at a device's sample rate: nothing to render first, and the change lies in the
  // open frame or the next. Its time from the open frame's start is a subtraction in host-frame
  // units, the same frame and offset as dividing them by SoundFrameUnits: the open frame never lies
  // after the machine's time, so its start fits in 64 bits whenever the change's units do (which
  // the plain change promises). The plain change's frame is not rendered and lies within the ring of
  // the first that is not, so the open frame is not rendered either, or is the one just before
  // (then its slot is free), and the next fits. Anything else takes the general way.
  HeldLevel& h = held.level;
  uint64_t now;
  if (SoundPlainChangeNow(now)) {
    const uint64_t into = now * HostAudioRateHz - h.openStart;
    if (into < FrameUnits) return TakeChange(h, into, unsignedSample);
    if (into < 2 * FrameUnits) {
      // Into the next frame: the open one is finished, and the new one holds the old level up to
      // the change and the new one after it.
      held.frames[h.openFrame & RingMask] = FrameAverage(h.sum);
      ++h.openFrame;
      h.openStart += FrameUnits;
      const uint64_t offset = into - FrameUnits;
      const int64_t level = int64_t{unsignedSample} - 128;
      h.sum = int64_t{level} * FrameUnits + int64_t{h.level - level} * offset;
      h.lastChange = offset;
      h.level = level;
      return;
    }
  }
  SetAfterCatchUp(held, unsignedSample);
}

namespace {
// Into the frames, added or stored.
template <bool Add>
void Put(float* to, float v) {
  if constexpr (Add) {
    to[0] += v;
    to[1] += v;
  } else {
    to[0] = v;
    to[1] = v;
  }
}

template <bool Add>
void Render(const HeldSample& held, float* out, size_t frames) {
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
    for (size_t k = 0; k < run; ++k) Put<Add>(to + 2 * k, from[k]);
    i += run;
  }
  if (i < frames && first + i == h.openFrame) {
    Put<Add>(out + 2 * i, FrameAverage(h.sum));
    ++i;
  }
  const float v = LevelValue(h.level);
  for (; i < frames; ++i) Put<Add>(out + 2 * i, v);
}
}  // namespace

void HeldSampleRender(HeldSample& held, float* out, size_t frames) {
  Render<true>(held, out, frames);
}

void HeldSampleRenderOver(HeldSample& held, float* out, size_t frames) {
  Render<false>(held, out, frames);
}
