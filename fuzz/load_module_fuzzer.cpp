// Fuzz target: any bytes as a module through LoadModuleFromMemory, then played on the device the input
// chooses (the GUS, the DAC or the Sound Blaster) until the song has come round or a few thousand
// ticks have run, so that pattern loops, breaks and position jumps are reached.
#include <cstddef>
#include <cstdint>

#include "host_face.h"
#include "player/gus_output.h"
#include "player/module.h"
#include "player/player.h"
#include "player/player_control.h"
#include "player/software_mixer.h"
#include "player/tick_engine.h"
#include "player/timer.h"

namespace {

// All three devices on one machine, each on its own port.
constexpr uint16_t GusPort = 0x220;
constexpr uint16_t SbPort = 0x240;
constexpr uint16_t DacPort = 0x378;

// Six patterns at speed 6, far more at speed 1: enough for loops to unwind and jumps to land.
constexpr int MaxTicks = 2500;
// The software devices run one handler a sample: their budget is in samples, and their rates are low
// so that a tick takes few of them (a twentieth of a second is rate / 20 samples at most).
constexpr int MaxSamples = 30000;
constexpr uint16_t SoftwareRatesHz[] = {1000, 2000, 4000, 8000};

bool SongCameRound() {
  return (PlayerPosition.Load() >> 16) >= 1;
}

void PlayOnTheCard() {
  for (int tick = 0; tick < MaxTicks && !SongCameRound(); ++tick) {
    ChargeNs(NsPerMs / 4);  // the card renders a little between ticks
    GusTimerHandler();
  }
}

void PlayInSoftware(InterruptHandler handler) {
  int samples = 0;
  for (int tick = 0; tick < MaxTicks && samples < MaxSamples && !SongCameRound(); ++tick) {
    for (int i = 0; i < Mixer.samplesPerTick; ++i) handler();
    samples += Mixer.samplesPerTick;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MachineConfig config;
  config.gusBasePort = GusPort;
  config.sbBasePort = SbPort;
  config.dacPort = DacPort;
  MachineInit(config);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The size picks the device (and the mixing rate): every insertion or removal the fuzzer makes
  // moves an input to another one, so each module meets all three.
  static const uint16_t devices[] = {DeviceGus, DeviceDac, DeviceSbDirect};
  uint16_t device = devices[size % 3];
  uint16_t rate = device == DeviceGus ? 44100 : SoftwareRatesHz[(size / 3) % 4];
  PlayerReset();
  SyncTicks.Reset();
  PlayerPosition.Reset();
  if (!SelectDevice(device, device == DeviceGus ? GusPort : device == DeviceSbDirect ? SbPort : DacPort))
    __builtin_trap();  // every device is fitted
  // Every other pair of sizes loads by a module player's rules (more signatures, other formats named)
  // and starts at a song position and speed the input's first bytes choose, as --start does.
  LoaderRules.player = (size / 6) % 2 == 1;
  bool loaded = LoadModuleFromMemory(data, size);
  bool player = LoaderRules.player;
  LoaderRules.player = false;
  if (!loaded) return 0;
  StartPlayback(rate);
  if (player && size >= 3)
    StartAtPosition(data[0] % Module.songLength, static_cast<uint16_t>(data[1] % 32), data[2]);
  // The handlers run as the timer interrupt runs them: with interrupts off, one at a time.
  bool wasEnabled = DisableInterrupts();
  if (device == DeviceGus) {
    PlayOnTheCard();
  } else {
    PlayInSoftware(device == DeviceDac ? DacTimerHandler : DspTimerHandler);
  }
  if (device == DeviceGus) {
    // Stopping resets the card, 3,001 timed delays that the next input's SelectDevice repeats anyway:
    // only the timer and its vector go back, so that no tick runs while the next module loads.
    RestoreTimerRate();
    DosSetVector(8, PlayerControl.savedTimerVector);
  } else {
    StopPlayback();
  }
  RestoreInterrupts(wasEnabled);
  // The module's blocks go now, so that every run frees what it took (no leak check reruns it).
  PlayerReset();
  return 0;
}
