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
};
DacSource Source;

void WriteDacData(void*, uint16_t, uint8_t value) {
  SoundCatchUp();
  DacPort.value = value;
  ++DacPort.writes;
  HeldSampleSet(DacPort.output, UnsignedSampleLevel(value));
}

uint8_t ReadDacData(void*, uint16_t) {
  return DacPort.value;
}

}  // namespace

void HeldSampleSet(HeldSample& held, float level) {
  uint64_t frame = SoundFramesRendered();
  uint64_t start = frame * FrameUnits;
  if (held.openFrame != frame) {
    // Everything before this frame has been rendered, partial included.
    held.openFrame = frame;
    held.partial = 0.0;
    held.lastChange = start;
  }
  uint64_t now = MachineNowNs() * HostAudioRateHz;
  // A foreground write in real time may lie outside the open frame: it lands at its nearer edge.
  if (now < held.lastChange) now = held.lastChange;
  if (now > start + FrameUnits) now = start + FrameUnits;
  held.partial += static_cast<double>(held.level) * static_cast<double>(now - held.lastChange);
  held.lastChange = now;
  held.level = level;
}

void HeldSampleRender(HeldSample& held, float* out, size_t frames) {
  uint64_t first = SoundFramesRendered();
  for (size_t i = 0; i < frames; ++i) {
    float v = held.level;
    if (first + i == held.openFrame) {
      uint64_t end = (held.openFrame + 1) * FrameUnits;
      double sum =
          held.partial + static_cast<double>(held.level) * static_cast<double>(end - held.lastChange);
      v = static_cast<float>(sum / static_cast<double>(FrameUnits));
    }
    out[2 * i] += v;
    out[2 * i + 1] += v;
  }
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
