// Player control: device selection, playback start and stop, timer channel 0 and vector 8, clock repair.
#pragma once
#include <cstdint>

#include "player/timer.h"
#include "program_face.h"

struct PlayerControlState {
  uint16_t outputDevice = 2;  // DeviceGus until SelectDevice says otherwise
  uint16_t outputPort = 0;
  uint16_t dspWritePort = 0;
  uint16_t playbackRate = 0;
  int16_t masterVolume = 64;
  InterruptHandler savedTimerVector = nullptr;
  bool playing = false;
  uint8_t mutedChannels = 0;  // bit c: channel c sounds at volume 0 (the tick engine takes it at start)
  bool operator==(const PlayerControlState&) const = default;
};
extern PlayerControlState PlayerControl;

// The software-mixing outputs plug in here (the software mixer fills it in);
// without them, playback on DeviceDac or DeviceSbDirect does not start.
struct SoftwareOutputHooks {
  // rate and output ports, samples per tick, step tables, mixer channel state
  void (*prepare)(uint16_t rateHz, uint16_t outputPort, uint16_t dspWritePort) = nullptr;
  InterruptHandler dacHandler = nullptr;
  InterruptHandler dspHandler = nullptr;
};
extern SoftwareOutputHooks SoftwareOutput;

bool ResetDsp(uint16_t port);
// The DOS date and time from the real-time clock.
void ResyncClock();

// Everything the player holds back to program start (tests, front ends, the fuzzer).
void PlayerReset();

// Where the song is, as a front end shows it while playback runs (as heard, in real time).
struct PlayerStatus {
  int loops = 0;  // how often the song came back to a position it had played
  int position = 0;
  int pattern = 0;
  int row = 0;
  int speed = 6;
  int tempo = 125;
};
PlayerStatus ReadPlayerStatus();
// A front end's position keys: the next tick starts row 0 of song position `position`. A position
// past the last one ends the pass as the song's own end does (position 0 next). False when nothing plays.
bool JumpToPosition(int position);
// A front end's start at a later song position, between StartPlayback and the first tick: the song runs
// from row 0 of `position` at the speed and tempo it has there (a song scan knows them; 0 keeps the
// song's opening ones), and the positions before it count as played, so the pass ends when the song
// comes round to one of them. False when nothing plays or the song has no such position.
bool StartAtPosition(int position, uint16_t speed, uint8_t tempo);
// Mutes or unmutes channel 0..3 from the next tick on; the song runs on unchanged.
void SetChannelMuted(int channel, bool muted);
