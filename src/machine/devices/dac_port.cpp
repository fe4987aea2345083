// Parallel-port DAC substitute: every byte written is one sample, taken at its machine time.
#include "devices/dac_port.h"

#include "core/bus.h"
#include "core/sound.h"
#include "rebuild.h"

DacPortState DacPort;

namespace {

HeldSampleSource Source(DacPort.output);

[[gnu::flatten]] void WriteDacData(uint16_t, uint8_t value) {
  DacPort.value = value;
  ++DacPort.writes;
  HeldSampleSet(DacPort.output, value);
}

uint8_t ReadDacData(uint16_t) {
  return DacPort.value;
}

}  // namespace

void DacPortInstall(uint16_t port) {
  if (DacPort.port) DacPortRemove();
  Rebuild(DacPort);
  if (port == 0) return;
  RegisterPort(port, {"8-bit DAC data", ReadDacData, WriteDacData, nullptr});
  DacPort.port = port;  // only once the port is ours
  AttachSoundSource(&Source);
}

void DacPortRemove() {
  if (!DacPort.port) return;
  UnregisterPort(DacPort.port);
  DetachSoundSource(&Source);
  DacPort.port = 0;
}
