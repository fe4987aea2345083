// The tick engine: rows, notes and the effect commands, for whichever output (GUS or software mixer) it
// drives.
#include "player/tick_engine.h"

#include "player/module.h"
#include "program_face.h"
#include "program_record.h"

// Plays the song one tick at a time on four channels. RunTick either opens a new row, where notes
// start and one-shot commands apply, or continues the current row with slides, retriggers and the
// like. It reaches the output through the TickOutput functions it is handed and leaves the cell
// being played in TickEngine.cell, because an output's note trigger calls back into BeginNote,
// which reads it there. Volumes go out in one pass at the end of the tick. TickEngineStart puts
// the shared state at its starting values, and PlayerPosition and PlayerTiming carry progress to
// readers outside the engine.
TickEngineState TickEngine;
SharedInt32 PlayerPosition;
SharedInt32 PlayerTiming;
PROGRAM_RECORD(TickEngine);
static const ProgramRecordReset PlayerPositionRegistration("PlayerPosition", [] { PlayerPosition.Reset(); });
static const ProgramRecordReset PlayerTimingRegistration("PlayerTiming",
                                                         [] { PlayerTiming.Reset((6 << 8) | 125); });

// One full wave in 64 steps, peaking at 255 in entry 16 and -255 in entry 48. Positions are masked
// with 63, so the wave repeats; tremolo reads it too.
const std::array<int16_t, 64> VibratoSine = {
    0,    24,   49,   74,   97,   120,  141,  161,  180,  197,  212,  224,  235,  244,  250,  253,
    255,  253,  250,  244,  235,  224,  212,  197,  180,  161,  141,  120,  97,   74,   49,   24,
    0,    -24,  -49,  -74,  -97,  -120, -141, -161, -180, -197, -212, -224, -235, -244, -250, -253,
    -255, -253, -250, -244, -235, -224, -212, -197, -180, -161, -141, -120, -97,  -74,  -49,  -24,
};

namespace {

SongState& Song() {
  return TickEngine.song;
}

const SampleInfo& SampleAt(int index) {
  // The unsigned remainder keeps even a negative index inside the array.
  return Module.samples[static_cast<unsigned>(index) % MaxSamples];
}

// The period of a note of the channel's sample. Only the low four bits of the
// finetune byte name a row, and a note past B-3 stays at B-3.
uint16_t NotePeriod(const ChannelState& ch, int noteIndex) {
  int row = SampleAt(ch.currentSample).finetune & 0x0F;
  if (noteIndex > 35) noteIndex = 35;
  if (noteIndex < 0) noteIndex = 0;
  return PeriodTable[static_cast<size_t>(row * 36 + noteIndex)];
}

// Keeps one bit per song position played in this pass. Meeting a set bit means the song came
// round: the loop count rises and the marks start afresh with this position alone.
void EnterPosition() {
  SongState& s = Song();
  uint16_t p = s.orderPosition;
  uint8_t bit = static_cast<uint8_t>(1u << (p & 7));
  if (s.visited[(p >> 3) & 31] & bit) {
    ++s.songLoops;
    s.visited.fill(0);
  }
  s.visited[(p >> 3) & 31] |= bit;
}

void AdvanceRow() {
  SongState& s = Song();
  s.tick = 0;
  ++s.row;
  if (s.row > 63) {
    // Jumps and breaks leave the row at 63 or more so that this branch runs: a break to row 12
    // stores 75, the increment makes it 76, and 12 remains.
    s.row = static_cast<uint16_t>(s.row - 64);
    ++s.orderPosition;
    // A jump past the end of the song restarts it, as the end itself does.
    if (s.orderPosition >= Module.songLength) s.orderPosition = 0;
    s.pattern = Module.orderTable[s.orderPosition];
    EnterPosition();
  }
  // Kept apart from the row because commands on the first tick may already move the row on, while
  // the remaining channels and ticks must still read this one.
  s.rowOffset = static_cast<uint16_t>((s.row & 63) * 16);
  // Loops from bit 16 up, position in bits 8 to 15, row in the low byte, as ReadPlayerStatus
  // unpacks them. One store keeps the three consistent.
  PlayerPosition.Store(
      static_cast<int32_t>((uint32_t{s.songLoops} << 16) | ((s.orderPosition & 0xFF) << 8) | s.row));
}

// The low digit slides down only when the high digit is zero; otherwise the high digit slides up
// and the low one is ignored. 03h takes 3 off, 30h and 35h both add 3.
void VolumeSlide(ChannelState& ch, uint8_t parameter) {
  int x = parameter & 0x0F, y = parameter >> 4;
  if (x != 0 && y == 0) {
    ch.volume = static_cast<int16_t>(ch.volume - x);
    if (ch.volume < 0) ch.volume = 0;
  } else {
    ch.volume = static_cast<int16_t>(ch.volume + y);
    if (ch.volume > 64) ch.volume = 64;
  }
}

// Moves the period towards the target without passing it. A period already there takes the second
// branch, steps below and is set back, so it stays put.
void TonePortamento(const TickOutput& out, int c, ChannelState& ch) {
  if (ch.period < ch.portaTarget) {
    ch.period = static_cast<int16_t>(ch.period + ch.portaSpeed);
    if (ch.period >= ch.portaTarget) ch.period = ch.portaTarget;
  } else {
    ch.period = static_cast<int16_t>(ch.period - ch.portaSpeed);
    if (ch.period <= ch.portaTarget) ch.period = ch.portaTarget;
  }
  out.setPeriod(c, ch.period);
}

void Vibrato(const TickOutput& out, int c, ChannelState& ch) {
  // The swing goes to the output only and the stored period stays the centre. At depth 8 the peak
  // is 255 * 8 / 128 = 15 period units either way.
  int delta = VibratoSine[static_cast<size_t>(ch.vibratoPos & 63)] * ch.vibratoDepth / 128;
  out.setPeriod(c, ch.period + delta);
  ch.vibratoPos = static_cast<int16_t>((ch.vibratoPos + ch.vibratoSpeed) & 63);
}

void FirstTickAction(const TickOutput& out, int c) {
  ChannelState& ch = TickEngine.channels[static_cast<size_t>(c)];
  SongState& s = Song();
  const PatternCell& cell = TickEngine.cell;
  uint8_t p = cell.parameter;
  int x = p & 0x0F, y = p >> 4;
  switch (cell.effect) {
    case 0x3:
      // A zero parameter keeps the speed set earlier; vibrato and tremolo do the same for each
      // digit separately.
      if (p) ch.portaSpeed = p;
      break;
    case 0x4:
      if (y) ch.vibratoSpeed = static_cast<int16_t>(y);
      if (x) ch.vibratoDepth = static_cast<int16_t>(x);
      break;
    case 0x7:
      if (y) ch.tremoloSpeed = static_cast<int16_t>(y);
      if (x) ch.tremoloDepth = static_cast<int16_t>(x);
      break;
    case 0x9:
      out.setOffset(c, static_cast<uint16_t>(p * 256));
      break;
    case 0xB:
      s.row = 63;
      // For position 0 this wraps to 65535, and the increment in AdvanceRow brings it back to 0.
      s.orderPosition = static_cast<uint16_t>(p - 1);
      break;
    case 0xC:
      ch.volume = p;
      break;
    case 0xD: {
      // A row past the end of a pattern is read as row 0 of the next position.
      int target = y * 10 + x;
      if (target > 63) target = 0;
      s.row = static_cast<uint16_t>(target + 63);
      break;
    }
    case 0xE:
      switch (y) {
        case 0x1:
          ch.period = static_cast<int16_t>(ch.period - x);
          out.setPeriod(c, ch.period);
          break;
        case 0x2:
          ch.period = static_cast<int16_t>(ch.period + x);
          out.setPeriod(c, ch.period);
          break;
        case 0x6:
          // A loop count of -1 means no loop is running. E62 jumps back with count 1, again with
          // count 0, then resets to -1 and goes on, so the section plays three times. With loop
          // row 0 the row wraps to 65535 and the next increment makes it 0.
          if (x == 0) {
            ch.loopRow = static_cast<int16_t>(s.row);
          } else if (ch.loopCount == -1) {
            ch.loopCount = static_cast<int16_t>(x - 1);
            s.row = static_cast<uint16_t>(ch.loopRow - 1);
          } else if (ch.loopCount != 0) {
            --ch.loopCount;
            s.row = static_cast<uint16_t>(ch.loopRow - 1);
          } else {
            ch.loopCount = -1;
          }
          break;
        case 0xA:
          ch.volume = static_cast<int16_t>(ch.volume + x);
          if (ch.volume > 64) ch.volume = 64;
          break;
        case 0xB:
          ch.volume = static_cast<int16_t>(ch.volume - x);
          if (ch.volume < 0) ch.volume = 0;
          break;
        case 0xE:
          // A second delay on the same row would multiply the stretched speed again: one is enough.
          if (!s.patternDelay) {
            s.savedSpeed = s.speed;
            // Stretches the row instead of repeating it: speed 6 with EE2 lasts 18 ticks. RunTick
            // restores the saved speed when the next row opens.
            s.speed = static_cast<uint16_t>(s.speed * (x + 1));
            s.patternDelay = true;
          }
          break;
        default:
          break;
      }
      break;
    case 0xF:
      // Values below 20h set the speed, the rest the tempo, so an output never divides by a tempo
      // under 32. Speed 0 advances a row on every tick, just as speed 1 does.
      if (p < 0x20) {
        s.speed = p;
      } else {
        s.tempo = p;
        out.setTempo(p);
      }
      break;
    default:
      break;
  }
}

void RunningAction(const TickOutput& out, int c) {
  ChannelState& ch = TickEngine.channels[static_cast<size_t>(c)];
  const SongState& s = Song();
  const PatternCell& cell = TickEngine.cell;
  uint8_t p = cell.parameter;
  int x = p & 0x0F, y = p >> 4;
  switch (cell.effect) {
    // Arpeggio, reached only with a nonzero parameter. 047 cycles through the base period, 4
    // semitones up and 7 up on ticks 0, 1 and 2 of each three; the stored period is untouched.
    case 0x0: {
      int period = ch.period;
      if (s.tick % 3 == 1) period = NotePeriod(ch, ch.noteIndex + y);
      if (s.tick % 3 == 2) period = NotePeriod(ch, ch.noteIndex + x);
      out.setPeriod(c, period);
      break;
    }
    case 0x1:
      ch.period = static_cast<int16_t>(ch.period - p);
      if (ch.period < 113) ch.period = 113;
      out.setPeriod(c, ch.period);
      break;
    case 0x2:
      ch.period = static_cast<int16_t>(ch.period + p);
      if (ch.period > 856) ch.period = 856;
      out.setPeriod(c, ch.period);
      break;
    case 0x3:
      TonePortamento(out, c, ch);
      break;
    case 0x4:
      Vibrato(out, c, ch);
      break;
    case 0x5:
      // The parameter belongs to the volume slide here; the portamento runs on with the speed it
      // was last given.
      TonePortamento(out, c, ch);
      VolumeSlide(ch, p);
      break;
    case 0x6:
      Vibrato(out, c, ch);
      VolumeSlide(ch, p);
      break;
    case 0x7: {
      // Tremolo swings around the sample's default volume, not the channel's.
      int delta = VibratoSine[static_cast<size_t>(ch.tremoloPos & 63)] * ch.tremoloDepth / 64;
      int v = SampleAt(ch.currentSample).volume + delta;
      ch.volume = static_cast<int16_t>(v < 0 ? 0 : v > 64 ? 64 : v);
      ch.tremoloPos = static_cast<int16_t>((ch.tremoloPos + ch.tremoloSpeed) & 63);
      break;
    }
    case 0xA:
      VolumeSlide(ch, p);
      break;
    case 0xE:
      switch (y) {
        case 0x9:
          // E90 would divide by zero: it retriggers nothing.
          if (x != 0 && s.tick % x == 0) out.triggerNote(c);
          break;
        case 0xC:
          if (s.tick >= x) ch.volume = 0;
          break;
        case 0xD:
          // The trigger reads this same cell again, since RunTick decodes it on every tick. A
          // delay as long as the row or longer is never reached, and the note does not sound.
          if (s.tick == x) out.triggerNote(c);
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

}  // namespace

void RunTick(const TickOutput& out) {
  SongState& s = Song();
  if (s.tempoPending) {
    s.tempoPending = false;
    out.setTempo(s.tempo);
  }
  if (++s.tick >= s.speed) AdvanceRow();
  // Must follow AdvanceRow and precede the new row's commands: the stretched row is over, and a
  // delay on the new row has to start from the true speed.
  if (s.patternDelay && s.tick == 0) {
    s.speed = s.savedSpeed;
    s.patternDelay = false;
  }
  const uint8_t* pattern = Module.patterns[s.pattern % MaxPatterns].get();
  for (int c = 0; c < 4; ++c) {
    out.selectChannel(c);
    if (pattern) {
      const uint8_t* b = pattern + ((s.rowOffset + c * 4) & (PatternBytes - 1));
      TickEngine.cell = PatternCell{b[0], b[1], b[2], b[3]};
    } else {
      TickEngine.cell = PatternCell{};
    }
    const PatternCell& cell = TickEngine.cell;
    bool hasEffect = cell.effect != 0 || cell.parameter != 0;
    if (s.tick == 0) {
      if (cell.effect == 0xE && (cell.parameter >> 4) == 0xD) {
        // A delayed note starts on a later tick, but its sample's default volume applies to the
        // channel at once.
        if (cell.sample != 0)
          TickEngine.channels[static_cast<size_t>(c)].volume = SampleAt(cell.sample - 1).volume;
      } else {
        // Called for rows without a note too, because BeginNote also takes in a lone sample
        // number.
        out.triggerNote(c);
      }
      // After the trigger, so that a sample offset is not reset to the start and a set-volume
      // command overrides the sample's default.
      if (hasEffect) FirstTickAction(out, c);
    } else if (hasEffect) {
      RunningAction(out, c);
    }
  }
  for (int c = 0; c < 4; ++c) {
    ChannelState& ch = TickEngine.channels[static_cast<size_t>(c)];
    // A muted channel plays on (its effects and position run) at volume 0.
    bool audible = ch.active && !(TickEngine.mutedChannels & (1u << c));
    // Full master volume is 64: channel volume 40 goes out as 40 then, and as 20 with the master
    // at 32.
    ch.outputVolume = audible ? static_cast<int16_t>(TickEngine.masterVolume * ch.volume / 64) : 0;
    out.setVolume(c, ch.outputVolume);
  }
  if (s.tick == 0) {
    // During a pattern delay readers get the song's own speed, not the stretched one.
    uint16_t speed = s.patternDelay ? s.savedSpeed : s.speed;
    PlayerTiming.Store(static_cast<int32_t>(((speed & 0xFFu) << 8) | s.tempo));
  }
}

void TickEngineStart() {
  // This also resets the master volume and the mutes, so StartPlayback sets both after this call.
  Rebuild(TickEngine);
  PlayerPosition.Reset(0);
  PlayerTiming.Reset((6 << 8) | 125);
}

// Takes the current cell into the channel and returns true only when the output must start the
// voice from the beginning. A sample number without a note changes the volume now, but the sample
// itself waits as pending for the next note.
bool BeginNote(int c) {
  ChannelState& ch = TickEngine.channels[static_cast<size_t>(c)];
  const PatternCell& cell = TickEngine.cell;
  if (cell.sample != 0) {
    ch.pendingSample = static_cast<int16_t>(cell.sample - 1);
    ch.volume = SampleAt(ch.pendingSample).volume;
  }
  if (cell.note == 0) return false;
  ch.active = true;
  int noteIndex = cell.note > 36 ? 35 : cell.note - 1;
  ch.portaTarget = static_cast<int16_t>(PeriodTable[static_cast<size_t>(noteIndex)]);
  if (cell.effect == 0x3 || cell.effect == 0x5) {
    // Sliding to the note: the voice keeps playing, only the sample (and its volume) switch.
    if (cell.sample != 0) ch.currentSample = ch.pendingSample;
    return false;
  }
  ch.tremoloPos = 0;
  ch.vibratoPos = 0;
  ch.noteIndex = static_cast<int16_t>(noteIndex);
  // Must come before the period is looked up, since NotePeriod uses the current sample's finetune.
  ch.currentSample = ch.pendingSample;
  ch.period = static_cast<int16_t>(NotePeriod(ch, ch.noteIndex));
  return true;
}
