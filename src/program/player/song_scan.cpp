// The song's length: the tick engine run on its own, with the song's tempo changes timed as the device does.
#include "player/song_scan.h"

#include "player/module.h"
#include "player/player.h"
#include "player/player_control.h"
#include "player/tick_engine.h"
#include "player/timer.h"
#include "program_face.h"

namespace {

struct ScanState {
  uint32_t writtenCount = 0;    // GUS: the timer count last programmed
  uint32_t samplesPerTick = 0;  // software devices
  uint32_t baseSamplesPerTick = 0;
  bool gus = true;
};
ScanState Scan;

void NoChannel(int) {}
void ScanTrigger(int c) {
  BeginNote(c);  // the channel state a real start would leave
}
void NoPeriod(int, int) {}
void NoOffset(int, uint16_t) {}
void NoVolume(int, int16_t) {}
void ScanTempo(uint8_t parameter) {
  if (Scan.gus) {
    Scan.writtenCount = TimerCountFor(parameter * 50u / 125u);
  } else {
    uint32_t n = Scan.baseSamplesPerTick * 125u / parameter;
    Scan.samplesPerTick = n < 1 ? 1 : n > 0xFFFF ? 0xFFFF : n;
  }
}
constexpr TickOutput ScanOutput{NoChannel, ScanTrigger, NoPeriod, NoOffset, NoVolume, ScanTempo};

uint64_t CountsToNs(uint64_t counts) {
  return static_cast<uint64_t>(static_cast<Uint128>(counts) * NsPerSecond / PitInputHz);
}

}  // namespace

SongPass MeasureSongPass(uint16_t device, uint16_t rateHz, uint64_t horizonNs) {
  SongPass pass;
  pass.positionStartNs.fill(-1);
  if (!Module.loaded || PlayerControl.playing) return pass;
  TickEngineState saved = TickEngine;
  TickEngineStart();
  Scan = ScanState{};
  Scan.gus = device == DeviceGus;
  Scan.writtenCount = TimerCountFor(50);
  // The software devices' timer runs at the sample rate; a tick is a count of its interrupts.
  uint32_t sampleCount = TimerCountFor(rateHz ? rateHz : 44100);
  uint32_t base = (rateHz ? rateHz : 44100) / 50u;
  Scan.baseSamplesPerTick = base < 1 ? 1 : base > 0xFFFF ? 0xFFFF : base;
  Scan.samplesPerTick = Scan.baseSamplesPerTick;

  uint64_t counts = 0;  // timer input clocks from the first tick
  int lastPosition = -1;
  const SongState& s = TickEngine.song;
  for (;;) {
    uint64_t nowNs = CountsToNs(counts);
    // The count that starts at this interrupt is the one programmed before it.
    uint32_t running = Scan.writtenCount;
    RunTick(ScanOutput);
    if (s.songLoops > 0) {
      pass.comesBack = true;
      pass.backTo = s.orderPosition;
      pass.passNs = nowNs;
      break;
    }
    if (s.orderPosition != lastPosition) {
      lastPosition = s.orderPosition;
      int64_t& start = pass.positionStartNs[static_cast<size_t>(lastPosition) & 127];
      if (start < 0) {
        start = static_cast<int64_t>(nowNs);
        pass.positionSpeed[static_cast<size_t>(lastPosition) & 127] = s.patternDelay ? s.savedSpeed : s.speed;
        pass.positionTempo[static_cast<size_t>(lastPosition) & 127] = s.tempo;
      }
    }
    ++pass.ticks;
    counts += Scan.gus ? running : uint64_t{Scan.samplesPerTick} * sampleCount;
    if (CountsToNs(counts) >= horizonNs) {
      pass.passNs = CountsToNs(counts);
      break;
    }
  }
  TickEngine = saved;
  PlayerPosition.Reset(0);
  PlayerTiming.Reset((6 << 8) | 125);
  return pass;
}
