// The one place that builds the whole virtual PC from its configuration; a reset builds it again.
#include "board/machine.h"

void MachineInit(const MachineConfig& config) {
  // Bottom up: every layer starts from a fresh record, then the devices install on the bus,
  // the sound output and the scheduler, and DOS puts the BIOS tick on vector 8.
  MachineTimeInit(config.host);
  SoundInit();
  SchedulerInit();
  InterruptsInit();
  ClockInit();
  ResetPortBus();
  VgaInit();
  PicInit();
  PitInit();
  KeyboardInit();
  FpuInstall(config.coprocessor);
  Gf1Install(config.gusBasePort);
  DacPortInstall(config.dacPort);
  SoundBlasterInstall(config.sbBasePort);
  DosInit(config.startTime, config.startDate, config.dosRoot);
  SchedulerRefresh();
}

void MachineShutdown() {
  SetMachineHost(nullptr);
  DosShutdown();
}
