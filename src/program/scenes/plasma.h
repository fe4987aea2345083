// Quadrant plasma: its state record and building blocks, exposed for tests and benchmarks.
#pragma once
#include <cstdint>

inline constexpr int PlasmaMirrorBytes = 765;  // 255 triples for DAC colours 1..255
inline constexpr int32_t PlasmaEndMark = 2900;

struct PlasmaState {
  uint8_t paletteMirror[PlasmaMirrorBytes]{};  // triple k is DAC colour k + 1
  uint8_t scratch[3]{};
  bool operator==(const PlasmaState&) const = default;
};
extern PlasmaState Plasma;

void BuildPlasmaPalette(uint8_t count);
// Kinds 1..4; single-precision in and out, extended precision between.
float PlasmaValue(float x, float y, uint8_t kind);
// The whole still image, computed straight into Screen column by column.
void DrawPlasmaImage();
void RotatePlasmaPalette();
