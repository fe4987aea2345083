// Parallel-port DAC substitute: every byte written is one sample, taken at its machine time.
#include "platform/dac_port.h"

#include "platform/bus.h"
#include "platform/rebuild.h"
#include "platform/sound.h"

DacPortState DacPort;

namespace {

// One host frame in the units of HeldSample times: frame k starts at k x NsPerSecond.
constexpr uint64_t FrameUnits = NsPerSecond;

struct DacSource : SoundSource {
  void Render(float* out, size_t frames) override { HeldSampleRender(DacPort.output, out, frames); }
  bool KeepsChangeTimes() const override { return true; }
};
DacSource Source;

void WriteDacData(void*, uint16_t, uint8_t value) {
  SoundCatchUp();
  DacPort.value = value;
  ++DacPort.writes;
  HeldSampleSet(DacPort.output, value);
}

uint8_t ReadDacData(void*, uint16_t) {
  return DacPort.value;
}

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

}  // namespace

void HeldSampleSet(HeldSample& held, uint8_t unsignedSample) {
  if (held.count == HeldSample::LogSize) {
    // The log is full: the frames owed so far are rendered, which leaves only changes in the
    // open frame (the caller has caught up to now), and those are taken into it at once.
    SoundRenderOwed();
    for (uint32_t i = held.head; i < held.count; ++i) ApplyChange(held.level, held.changes[i]);
    held.head = held.count = 0;
  }
  uint64_t frame = SoundOpenFrame();
  uint64_t start = frame * FrameUnits;
  uint64_t now = MachineNowNs() * HostAudioRateHz;
  // A foreground write in real time may lie outside the open frame: it lands at its nearer edge.
  uint64_t offset = now < start ? 0 : now - start > FrameUnits ? FrameUnits : now - start;
  held.changes[held.count++] = {frame, static_cast<uint32_t>(offset), unsignedSample};
}

void HeldSampleRender(HeldSample& held, float* out, size_t frames) {
  const uint64_t first = SoundFramesRendered();
  HeldLevel h = held.level;  // in registers, not in the record, while the loop runs
  uint32_t head = held.head;
  for (size_t i = 0; i < frames; ++i) {
    const uint64_t frame = first + i;
    while (head < held.count && held.changes[head].frame <= frame) ApplyChange(h, held.changes[head++]);
    float v = UnsignedSampleLevel(h.sample);
    if (frame == h.openFrame) {
      // The time-weighted average. The sum is an exact integer (below 2^37), so this is the
      // average of the levels (multiples of 1/128) to the last bit.
      int64_t sum = h.partial + int64_t{h.sample - 128} * (FrameUnits - h.lastChange);
      v = static_cast<float>(static_cast<double>(sum) / (128.0 * FrameUnits));
    }
    out[2 * i] += v;
    out[2 * i + 1] += v;
  }
  held.level = h;
  held.head = head;
  if (held.head == held.count) held.head = held.count = 0;
}

void DacPortInstall(uint16_t port) {
  if (DacPort.port) DacPortRemove();
  Rebuild(DacPort);
  if (port == 0) return;
  RegisterPort(port, {"8-bit DAC data", nullptr, ReadDacData, WriteDacData, nullptr});
  DacPort.port = port;  // only once the port is ours
  AttachSoundSource(&Source);
}

void DacPortRemove() {
  if (!DacPort.port) return;
  UnregisterPort(DacPort.port);
  DetachSoundSource(&Source);
  DacPort.port = 0;
}
