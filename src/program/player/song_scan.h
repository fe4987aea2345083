// How long one pass of the loaded song lasts, found by running the tick engine alone: no voices, no mixing.
#pragma once
#include <array>
#include <cstdint>

struct SongPass {
  bool comesBack = false;  // the song came back to a position it had played, within the horizon
  int backTo = 0;          // the position it came back to
  uint32_t ticks = 0;      // ticks of the pass (or up to the horizon)
  uint64_t passNs = 0;     // from the first tick to the tick that starts the repeat
  // When each position was first entered in the pass, from the first tick; -1: not reached.
  std::array<int64_t, 128> positionStartNs{};
  // The speed and tempo the song has when it first enters each position (where it does).
  std::array<uint16_t, 128> positionSpeed{};
  std::array<uint8_t, 128> positionTempo{};
};

// Runs the loaded module's song from its start, tick by tick, until it comes back to a position it has
// played or horizonNs of song time have gone by. Timing as the device plays it: the GUS on the timer
// (a new tempo from the next interrupt on), the software devices in samples of rateHz (at once).
// Call between LoadModule and StartPlayback: the engine's state is put back as it was.
SongPass MeasureSongPass(uint16_t device, uint16_t rateHz, uint64_t horizonNs);
