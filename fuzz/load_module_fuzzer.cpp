// Fuzz target: any bytes as a module file through LoadModule, then playback ticks on the virtual GUS.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/machine.h"
#include "player/module.h"
#include "player/player.h"
#include "player/player_control.h"
#include "player/tick_engine.h"

namespace {
std::string ModulePath;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MachineConfig config;
  MachineInit(config);
  ModulePath = "/tmp/load-module-fuzz-" + std::to_string(getpid()) + ".mod";
  SelectDevice(DeviceGus, 0x220);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(ModulePath.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  // Odd sizes take the software devices' path through the loader (samples in main memory).
  bool gus = (size & 1) == 0;
  PlayerControl.outputDevice = gus ? DeviceGus : DeviceDac;
  SyncTicks.Reset();
  if (LoadModule(ModulePath.c_str()) && gus) {
    TickEngineStart();
    for (int tick = 0; tick < 300; ++tick) {
      ChargeNs(2 * NsPerMs);  // the card renders between ticks
      GusTimerHandler();
    }
  }
  return 0;
}
