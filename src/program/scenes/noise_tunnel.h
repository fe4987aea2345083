// Noise tunnel: per-pixel angle and depth maps over a value-noise texture, two frame renderers.
#pragma once
#include <cstdint>

#include "scenes/scenes.h"  // RunNoiseTunnel, RenderBlueTunnelFrame, ReleaseNoiseTunnel
#include "scenes/value_noise.h"
#include "vga/screen.h"

inline constexpr int SineEntries = 4096;

// One record for the scene; the buffers live from RunNoiseTunnel until
// ReleaseNoiseTunnel, the sine table and the motion for the whole program.
struct NoiseTunnelState {
  WorkBuffer* frame = nullptr;
  WorkBuffer* mapUpper = nullptr;  // rows 0..99: angle byte at 2e, depth byte at 2e + 1
  WorkBuffer* mapLower = nullptr;  // rows 100..199
  WorkBuffer* texture = nullptr;   // 256 rows of 256 texels
  NoiseGrid grid;
  int32_t sine[SineEntries] = {};
  uint16_t angleOffsets[256] = {};
  uint16_t depthOffsets[256] = {};
  uint8_t spinPhase = 0;
  uint8_t flyPhase = 0;
  int32_t wavePhase = 0;
  bool operator==(const NoiseTunnelState&) const = default;
};
extern NoiseTunnelState NoiseTunnel;

// S[k] = round(sin(k / 4095 * 2 pi) * 65,536), 80-bit, halves to even.
void FillSineTable(int32_t* sine);
// Projects the tunnel into both maps, radius 0..288 outer, angle step 0..4095
// inner, later points overwriting earlier ones. The angle byte is
// (a div 4) mod 256, or with twisted ((d + a) div 16) mod 256.
void ProjectTunnel(WorkBuffer& upper, WorkBuffer& lower, const int32_t* sine, bool twisted);

// Texels for n map entries: out[i] = texture[(angle[alpha] + depth[delta]) mod 65,536] for the
// angle and depth bytes of entry i; with skipBlank, entries (0, 0) leave their byte alone.
void MapTexels(const uint8_t* map, const uint16_t* angle, const uint16_t* depth, const WorkBuffer& texture,
               uint8_t* out, int n, bool skipBlank);

// Set-up steps up to the cleared frame buffer (no palette, no phases).
void BuildNoiseTunnel();
// One frame each: offset tables, the 150 drawn rows, retrace, page copy, motion.
void RenderNoiseTunnelFrame();
