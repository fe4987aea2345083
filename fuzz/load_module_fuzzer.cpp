// Fuzz target: any bytes as a module through LoadModuleFromMemory (no file in between), then playback
// ticks on the virtual GUS or through the software mixer.
#include <cstddef>
#include <cstdint>

#include "platform/machine.h"
#include "player/module.h"
#include "player/player.h"
#include "player/player_control.h"
#include "player/software_mixer.h"
#include "player/gus_output.h"
#include "player/tick_engine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MachineConfig config;
  MachineInit(config);
  SelectDevice(DeviceGus, 0x220);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Odd sizes take the software devices' path through the loader (samples in main memory).
  bool gus = (size & 1) == 0;
  PlayerControl.outputDevice = gus ? DeviceGus : DeviceDac;
  SyncTicks.Reset();
  if (!LoadModuleFromMemory(data, size)) return 0;
  if (gus) {
    TickEngineStart();
    for (int tick = 0; tick < 300; ++tick) {
      ChargeNs(2 * NsPerMs);  // the card renders between ticks
      GusTimerHandler();
    }
  } else {
    // A low rate keeps the samples per tick few, so many ticks and their effects run.
    Mixer.rate = 2000;
    MixerStart(2000);
    TickEngineStart();
    for (int i = 0; i < 300 * 40; ++i) MixNextSample();
  }
  return 0;
}
