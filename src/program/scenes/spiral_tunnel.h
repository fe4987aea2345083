// Spiral tunnel: its own Real6 texture and sine table, a twisted angle map, bounce and partial copy.
#pragma once
#include <cstdint>

#include "scenes/noise_tunnel.h"

// Rows 30..169 are the only ones shown.
inline constexpr uint16_t SpiralWindowStart = 9600;
inline constexpr uint16_t SpiralWindowBytes = 44800;

struct SpiralTunnelState {
  WorkBuffer* frame = nullptr;
  WorkBuffer* mapUpper = nullptr;
  WorkBuffer* mapLower = nullptr;
  WorkBuffer* texture = nullptr;
  NoiseGrid grid;
  int32_t sine[SineEntries] = {};
  uint16_t angleOffsets[256] = {};
  uint16_t depthOffsets[256] = {};
  uint8_t flyPhase = 0;      // +10 per frame
  int16_t bounceOffset = 0;  // rows the picture is moved up (negative: down)
  int16_t bounceStep = 1;
  bool operator==(const SpiralTunnelState&) const = default;
};
extern SpiralTunnelState SpiralTunnel;

// The sine table with each step in Real6: k / 4095 * 2 * pi, sine, * 65,536,
// rounded with halves away from zero.
void FillSineTableReal6(int32_t* sine);
// Set-up: buffers, tables, texture, maps, cleared frame, blue ramp, bounce step.
void BuildSpiralTunnel();
// One frame: bounce, offset tables, both halves, retrace, rows 30..169 to the screen.
void RenderSpiralFrame();
void ReleaseSpiralTunnel();
