// Value noise: a 16x16 lattice of clock-seeded random reals, bilinear in between, in two arithmetics.
#pragma once
#include <cstdint>

#include "scenes/ext80.h"
#include "scenes/real6.h"
#include "vga/screen.h"

// NoiseKind: anything else makes the texture generator write nothing.
inline constexpr uint8_t NoisePlain = 0;
inline constexpr uint8_t NoiseRings = 1;
inline constexpr uint8_t NoiseTurbulence = 2;

// The program's one pseudo-random seed.
struct RandomState {
  uint32_t seed = 0;
  bool operator==(const RandomState&) const = default;
};
extern RandomState Random;

// seed = second * 2^24 + hundredths * 2^16 + hour * 2^8 + minute of the DOS time.
void RandomizeFromClock();
// One step: seed = seed * 134,775,813 + 1 (mod 2^32).
uint32_t StepRandomSeed();
// A step, then the seed as a real in [0, 1): (seed as signed + 2^31) / 2^32 ...
Ext80 RandomReal80();
// ... or seed / 2^32 with the seed taken as unsigned.
Real6 RandomReal6();

// G[a][b]: a from the first coordinate, b from the second. Lattice spacing
// 1/16, so the noise has period 1 in both directions.
struct NoiseGrid {
  Real6 g[16][16] = {};
  bool operator==(const NoiseGrid&) const = default;
};

// The generator in 80-bit arithmetic, rounded to Real6 where values are stored
// (grid, arguments and results, the row interpolants, the turbulence sum and
// factor, the scaled turbulence, the sample coordinates).
void FillNoiseGrid(NoiseGrid& grid);  // reseeds from the clock
Real6 ValueNoise(const NoiseGrid& grid, Real6 x, Real6 y);
Real6 Turbulence(const NoiseGrid& grid, Real6 x, Real6 y);
Real6 RingNoise(const NoiseGrid& grid, Real6 x, Real6 y);
// Refills the grid, then writes (width + 2) x (height + 2) samples at offsets
// i * width + j (mod 65,536), later ones overwriting earlier ones.
void GenerateNoiseTexture(NoiseGrid& grid, uint16_t width, uint16_t height, WorkBuffer& target, uint8_t kind);
// The sample loop alone, from the grid as it is.
void FillNoiseTexture(const NoiseGrid& grid, uint16_t width, uint16_t height, WorkBuffer& target,
                      uint8_t kind);

// The same generator with every step done and rounded in Real6: grid drawn in
// the Real6 form, cosine as the sine of pi/2 - x, samples rounded half away.
void FillNoiseGridReal6(NoiseGrid& grid);
Real6 ValueNoiseReal6(const NoiseGrid& grid, Real6 x, Real6 y);
Real6 TurbulenceReal6(const NoiseGrid& grid, Real6 x, Real6 y);
Real6 RingNoiseReal6(const NoiseGrid& grid, Real6 x, Real6 y);
void GenerateNoiseTextureReal6(NoiseGrid& grid, uint16_t width, uint16_t height, WorkBuffer& target,
                               uint8_t kind);
void FillNoiseTextureReal6(const NoiseGrid& grid, uint16_t width, uint16_t height, WorkBuffer& target,
                           uint8_t kind);
