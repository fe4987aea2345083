// The tick engine: one tick of song position, notes and effects on four channels, for the GUS output or the
// software mixer.
#pragma once
#include <array>
#include <cstdint>

#include "program_face.h"

struct SongState {
  uint16_t speed = 6;  // ticks per row
  uint16_t tick = 5;   // 0 is the row's first tick
  uint16_t row = 63;   // 63 + target after a pattern break
  uint16_t rowOffset = 0;
  uint16_t orderPosition = 0xFFFF;
  uint16_t pattern = 0;
  uint16_t savedSpeed = 0;
  bool patternDelay = false;
  uint8_t tempo = 125;        // the last F parameter of 20h or more (the timer follows it)
  bool tempoPending = false;  // a front end set tempo: the next tick hands it to the output
  // For front ends: how often the song came back to a position it had played.
  uint16_t songLoops = 0;
  std::array<uint8_t, 32> visited{};  // one bit per song position of the current pass
  bool operator==(const SongState&) const = default;
};

struct ChannelState {
  int16_t period = 0;
  int16_t volume = 0;
  int16_t outputVolume = 0;
  int16_t portaTarget = 0;
  int16_t portaSpeed = 0;
  int16_t loopRow = 0;
  int16_t loopCount = -1;
  int16_t currentSample = 0;
  int16_t pendingSample = 0;
  int16_t noteIndex = 0;
  int16_t vibratoPos = 0, vibratoDepth = 0, vibratoSpeed = 0;
  int16_t tremoloPos = 0, tremoloDepth = 0, tremoloSpeed = 0;
  bool active = false;
  bool operator==(const ChannelState&) const = default;
};

struct PatternCell {
  uint8_t sample = 0;  // 0 none, 1..31
  uint8_t note = 0;    // 0 none, 1..36
  uint8_t effect = 0;
  uint8_t parameter = 0;
  bool operator==(const PatternCell&) const = default;
};

struct TickEngineState {
  SongState song;
  std::array<ChannelState, 4> channels{};
  PatternCell cell;           // the cell being processed
  int16_t masterVolume = 64;  // scales every channel's output volume (player control sets it)
  uint8_t mutedChannels = 0;  // bit c: channel c at output volume 0 (player control sets it)
  bool operator==(const TickEngineState&) const = default;
};
extern TickEngineState TickEngine;

// One full sine period of amplitude 255, for vibrato and tremolo.
extern const std::array<int16_t, 64> VibratoSine;

// Position and row as a front end may read them while the song plays:
// songLoops << 16 | orderPosition << 8 | row, stored at every new row.
extern SharedInt32 PlayerPosition;
// Speed and tempo as a front end may read them: speed << 8 | tempo, stored at every new row.
extern SharedInt32 PlayerTiming;

// What a tick does to the sound output. The GUS programs voices 0..3; the
// software mixer sets its channels' steps and positions. The engine calls
// selectChannel before each channel's cell, and the others for that channel.
struct TickOutput {
  void (*selectChannel)(int channel);
  void (*triggerNote)(int channel);
  void (*setPeriod)(int channel, int period);  // the period to sound, the channel's or a temporary one
  void (*setOffset)(int channel, uint16_t offsetBytes);
  void (*setVolume)(int channel, int16_t outputVolume);
  void (*setTempo)(uint8_t parameter);  // F command, 20h or more
};

// The song state for the first tick (a fresh record: row 0 of position 0 comes next).
void TickEngineStart();
// One tick without the interrupt's framing: song position, the four cells,
// their notes and effects, and the output volumes.
void RunTick(const TickOutput& output);
// The part of a note start every output shares (sample, volume, period,
// portamento target). True when the output must start the note afresh at the
// channel's period and currentSample; false when the note only slides or there is none.
bool BeginNote(int channel);
