// The held output level: changes logged with their machine time, rendered as time-weighted averages.
#include "devices/held_sample.h"

namespace {

constexpr uint64_t FrameUnits = SoundFrameUnits;

// A change takes effect in the frame it was written in.
void ApplyChange(HeldLevel& held, const HeldChange& change) {
  if (held.openFrame != change.frame) {
    // Everything before this frame has been rendered, partial included.
    held.openFrame = change.frame;
    held.partial = 0;
    held.lastChange = 0;
  }
  uint32_t now = change.offset < held.lastChange ? held.lastChange : change.offset;
  held.partial += int64_t{held.sample - 128} * (now - held.lastChange);
  held.lastChange = now;
  held.sample = change.sample;
}

// The time-weighted average of the open frame. The sum is an exact integer (below 2^37), so
// this is the average of the levels (multiples of 1/128) to the last bit.
float OpenFrameAverage(const HeldLevel& h) {
  int64_t sum = h.partial + int64_t{h.sample - 128} * (FrameUnits - h.lastChange);
  return static_cast<float>(static_cast<double>(sum) / (128.0 * FrameUnits));
}

// The log is full: the frames owed so far are rendered (up to now), which leaves only changes in
// the open frame, and those are taken into it at once.
[[gnu::noinline]] void EmptyLog(HeldSample& held) {
  SoundRenderOwed();
  for (uint32_t i = held.head; i < held.count; ++i) ApplyChange(held.level, held.changes[i]);
  held.head = held.count = 0;
}

}  // namespace

void HeldSampleSet(HeldSample& held, uint8_t unsignedSample) {
  const SoundInstant at = SoundCatchUpInstant();
  if (held.count == HeldSample::LogSize) EmptyLog(held);
  HeldChange& c = held.changes[held.count++];
  c.frame = at.frame;
  c.offset = at.offset;
  c.sample = unsignedSample;
}

void HeldSampleRender(HeldSample& held, float* out, size_t frames) {
  const uint64_t first = SoundFramesRendered();
  HeldLevel h = held.level;  // in registers, not in the record, while the loop runs
  uint32_t head = held.head;
  const uint32_t count = held.count;
  for (size_t i = 0; i < frames; ++i) {
    const uint64_t frame = first + i;
    while (head < count && held.changes[head].frame <= frame) ApplyChange(h, held.changes[head++]);
    const float v = frame == h.openFrame ? OpenFrameAverage(h) : UnsignedSampleLevel(h.sample);
    out[2 * i] += v;
    out[2 * i + 1] += v;
  }
  held.level = h;
  held.head = head;
  if (held.head == held.count) held.head = held.count = 0;
}
