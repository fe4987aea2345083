// Power-on and reset of the whole virtual PC.
#include "platform/machine.h"

#include "platform/clock_internal.h"

// Brings up the port bus, devices, vectors and clock in a fixed order, and shuts the clock down
// before DOS.
void ResetVectorTable();

void MachineInit(const MachineConfig& config) {
  // Must precede KeyboardInit, which registers its port on this bus.
  ResetPortBus();
  SoundInit();
  ResetVectorTable();
  VgaInit();
  PitInit();
  KeyboardInit();
  Gf1Install(config.gusBasePort);
  DacPortInstall(config.dacPort);
  SoundBlasterInstall(config.sbBasePort);
  DosInit(config.startTime, config.startDate);
  ClockInit(config.mode, config.host);
}

void MachineShutdown() {
  ClockShutdown();
  DosShutdown();
}
