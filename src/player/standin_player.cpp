// Stand-in player until the real one lands: counts ticks at 50 Hz, then 60 Hz, plays nothing.
#include "platform/bus.h"
#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/pit.h"
#include "player/player.h"

namespace {
// Counts timer interrupts in SyncTicks without producing sound. StartPlayback programs the timer
// and hooks vector 8, the handler counts and raises the rate on the first tick, and StopPlayback
// puts back the vector that StartPlayback saved, so it must run after it.
struct StandInState {
  InterruptHandler savedVector = nullptr;
};
StandInState StandIn;

void SetRate(uint32_t hz) {
  // 50 Hz gives 23863 (5D37h), sent as 37h and then 5Dh.
  uint32_t divisor = 1193182 / hz;
  OutPort8(PortPitChannel0, static_cast<uint8_t>(divisor));
  OutPort8(PortPitChannel0, static_cast<uint8_t>(divisor >> 8));
}

void StandInTimerHandler() {
  int32_t ticks = SyncTicks.Peek() + 1;
  SyncTicks.Store(ticks);
  if (ticks == 1) SetRate(60);  // the module's first row sets tempo 152
  OutPort8(PortPicCommand, 0x20);
}
}  // namespace

bool SelectDevice(uint16_t device, uint16_t) { return device <= DeviceGus; }

bool LoadModule(const char* fileName) {
  DosFile f;
  DosAssign(f, fileName);
  DosReset(f, 1);
  if (DosIoResult() != 0) return false;
  DosClose(f);
  return true;
}

bool StartPlayback(uint16_t) {
  OutPort8(PortPitControl, 0x34);
  SetRate(50);
  StandIn.savedVector = DosGetVector(8);
  DosSetVector(8, StandInTimerHandler);
  return true;
}

void StopPlayback() {
  // Two zero bytes load divisor 65,536, the slowest rate, about 18.2 Hz.
  OutPort8(PortPitChannel0, 0);
  OutPort8(PortPitChannel0, 0);
  DosSetVector(8, StandIn.savedVector);
}
