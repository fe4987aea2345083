// Player control: SelectDevice, StartPlayback, StopPlayback and their hold on the timer.
#include "player/player_control.h"

#include "player/gus_driver.h"
#include "player/gus_output.h"
#include "player/module.h"
#include "player/player.h"
#include "player/software_mixer.h"
#include "player/tick_engine.h"
#include "program_face.h"
#include "program_record.h"

PlayerControlState PlayerControl;
PROGRAM_RECORD(PlayerControl);
SoftwareOutputHooks SoftwareOutput{MixerStart, DacTimerHandler, DspTimerHandler};

namespace {
constexpr uint8_t DspSpeakerOn = 0xD1;

uint8_t FromBcd(uint8_t v) {
  return static_cast<uint8_t>((v >> 4) * 10 + (v & 0x0F));
}

void PulseDspReset(uint16_t port) {
  OutPort8(static_cast<uint16_t>(port + 6), 1);
  DelayMs(1);
  OutPort8(static_cast<uint16_t>(port + 6), 0);
  DelayMs(1);
}

// Waits for the DSP to take a byte. Bounded: with no DSP answering, the
// status port reads FFh for ever and an unbounded wait would hang the machine.
bool WaitDspWritable(uint16_t writePort) {
  for (int i = 0; i < 65536; ++i)
    if (!(InPort8(writePort) & 0x80)) return true;
  return false;
}
}  // namespace

bool ResetDsp(uint16_t port) {
  int counter = 100;
  PulseDspReset(port);
  while (InPort8(static_cast<uint16_t>(port + 0x0A)) != 0xAA && counter != 0) {
    PulseDspReset(port);
    --counter;
  }
  return counter != 0;
}

void ResyncClock() {
  RtcReading r = BiosReadRtc();
  DosDate date;
  date.year = static_cast<uint16_t>(FromBcd(r.centuryBcd) * 100 + FromBcd(r.yearBcd));
  date.month = FromBcd(r.monthBcd);
  date.day = FromBcd(r.dayBcd);
  DosSetDate(date);
  DosTime time;
  time.hour = FromBcd(r.hoursBcd);
  time.minute = FromBcd(r.minutesBcd);
  time.second = FromBcd(r.secondsBcd);
  time.hundredths = 0;
  DosSetTime(time);
}

bool SelectDevice(uint16_t device, uint16_t port) {
  if (device > DeviceGus) return false;
  PlayerControl.masterVolume = 64;
  PlayerControl.outputDevice = device;
  switch (device) {
    case DeviceSbDirect:
      if (!ResetDsp(port)) return false;
      PlayerControl.outputPort = port;
      PlayerControl.dspWritePort = static_cast<uint16_t>(port + 0x0C);
      return true;
    case DeviceGus:
      return GusInit(port);
    default:
      PlayerControl.outputPort = port;
      return true;
  }
}

bool StartPlayback(uint16_t rate) {
  if (PlayerControl.playing) return false;
  uint16_t device = PlayerControl.outputDevice;
  bool software = device != DeviceGus;
  InterruptHandler softwareHandler =
      device == DeviceDac ? SoftwareOutput.dacHandler : SoftwareOutput.dspHandler;
  if (software && (!SoftwareOutput.prepare || !softwareHandler)) return false;
  PlayerControl.playbackRate = rate;
  bool result = !(device == DeviceSbDirect && rate > 44000);
  if (software) SoftwareOutput.prepare(rate, PlayerControl.outputPort, PlayerControl.dspWritePort);
  if (device == DeviceSbDirect && WaitDspWritable(PlayerControl.dspWritePort))
    OutPort8(PlayerControl.dspWritePort, DspSpeakerOn);
  TickEngineStart();
  TickEngine.masterVolume = PlayerControl.masterVolume;
  TickEngine.mutedChannels = PlayerControl.mutedChannels;
  PlayerControl.savedTimerVector = DosGetVector(8);
  if (software) {
    SetTimerRate(rate);
    DosSetVector(8, softwareHandler);
  } else {
    GusDriver.mixRate = 44100;
    GusWrite8(0x0E, 0x0D);  // 14 active voices: the card runs at 44,100 Hz
    GusWrite8(0x4C, 0x03);  // run, output on, card interrupts off
    SetTimerRate(50);
    DosSetVector(8, GusTimerHandler);  // last: everything it needs is set
  }
  PlayerControl.playing = true;
  return result;
}

void StopPlayback() {
  if (!PlayerControl.playing) return;
  RestoreTimerRate();
  DosSetVector(8, PlayerControl.savedTimerVector);
  if (PlayerControl.outputDevice == DeviceSbDirect) ResetDsp(PlayerControl.outputPort);
  if (PlayerControl.outputDevice == DeviceGus) {
    GusReset();
    RestoreTimerRate();  // the reset's delays left channel 0 at B4B4h
  }
  ResyncClock();
  PlayerControl.playing = false;
}

void PlayerReset() {
  Rebuild(Module);
  Rebuild(TickEngine);
  Rebuild(Mixer);
  Rebuild(PlayerControl);
  Rebuild(GusDriver);
}

PlayerStatus ReadPlayerStatus() {
  int32_t at = PlayerPosition.Load();
  int32_t timing = PlayerTiming.Load();
  PlayerStatus st;
  st.loops = at >> 16;
  st.position = (at >> 8) & 0xFF;
  st.row = at & 0xFF;
  st.pattern = Module.orderTable[static_cast<size_t>(st.position) & (OrderTableSize - 1)];
  st.speed = (timing >> 8) & 0xFF;
  st.tempo = timing & 0xFF;
  return st;
}

bool JumpToPosition(int position) {
  if (!PlayerControl.playing || !Module.loaded) return false;
  // The song state belongs to the timer handler: change it with interrupts off.
  bool was = DisableInterrupts();
  SongState& s = TickEngine.song;
  int last = Module.songLength - 1;
  int target = position < 0 ? 0 : position > last ? last + 1 : position;
  if (target <= last) {
    // The target and what follows count as not yet played in this pass, so going back is not taken
    // for the song coming round; past the end, the marks stay and position 0 ends the pass.
    for (int p = target; p < OrderTableSize; ++p) s.visited[static_cast<size_t>(p >> 3)] &= ~(1u << (p & 7));
  }
  if (s.patternDelay) {
    s.speed = s.savedSpeed;
    s.patternDelay = false;
  }
  s.row = 63;
  s.orderPosition = static_cast<uint16_t>(target - 1);
  s.tick = static_cast<uint16_t>(s.speed ? s.speed - 1 : 0);
  // A pattern loop begun in the old pattern must not send the new one back.
  for (ChannelState& ch : TickEngine.channels) {
    ch.loopRow = 0;
    ch.loopCount = -1;
  }
  RestoreInterrupts(was);
  return true;
}

bool StartAtPosition(int position, uint16_t speed, uint8_t tempo) {
  if (!PlayerControl.playing || !Module.loaded || position < 0 || position >= Module.songLength) return false;
  JumpToPosition(position);
  bool was = DisableInterrupts();
  SongState& s = TickEngine.song;
  for (int p = 0; p < position; ++p)
    s.visited[static_cast<size_t>(p >> 3)] |= static_cast<uint8_t>(1u << (p & 7));
  if (speed != 0) {
    s.speed = speed;
    s.tick = static_cast<uint16_t>(speed - 1);
  }
  if (tempo >= 0x20 && tempo != s.tempo) {
    s.tempo = tempo;
    if (PlayerControl.outputDevice == DeviceGus) {
      // Programmed before the first tick, so the first tick's count already runs at the new rate.
      SetTimerRate(tempo * 50u / 125u);
    } else {
      s.tempoPending = true;  // the mixer counts its ticks in samples: it takes it at the first tick
    }
  }
  RestoreInterrupts(was);
  return true;
}

void SetChannelMuted(int channel, bool muted) {
  if (channel < 0 || channel > 3) return;
  bool was = DisableInterrupts();
  uint8_t bit = static_cast<uint8_t>(1u << channel);
  PlayerControl.mutedChannels =
      static_cast<uint8_t>(muted ? PlayerControl.mutedChannels | bit : PlayerControl.mutedChannels & ~bit);
  if (PlayerControl.playing) TickEngine.mutedChannels = PlayerControl.mutedChannels;
  RestoreInterrupts(was);
}
