// The spiral tunnel's copy of the value-noise generator, every arithmetic step rounded in Real6.

#include <array>
#include <vector>

#include "scenes/value_noise.h"

namespace {
// Turns a 16x16 lattice of pseudo-random reals into a byte texture. GenerateNoiseTextureReal6
// refills the grid and then runs the sample loop, which sends the plain kind to a per-column
// shortcut and the others through RingNoiseReal6 or TurbulenceReal6, both built on
// ValueNoiseReal6. Since each operator rounds its own result, regrouping an expression can change
// the low bits and, near a rounding tie, a texel.
struct NoiseConstants {
  Real6 zero{};
  Real6 one = Real6FromInt(1);
  Real6 two = Real6FromInt(2);
  Real6 seven = Real6FromInt(7);
  Real6 sixteen = Real6FromInt(16);
  Real6 fortyThree = Real6FromInt(43);
  Real6 twoFiftyFive = Real6FromInt(255);
  Real6 half = Real6Div(Real6FromInt(1), Real6FromInt(2));
  Real6 shrink = Real6FromLongDouble(Ext80Ratio(7, 10));  // not exact: the nearest Real6
  Real6 halfPi = Real6Div(Real6Pi(), Real6FromInt(2));
};
// Built once, on the first call, and shared by reference after that.
const NoiseConstants& K() {
  static const NoiseConstants constants;
  return constants;
}
}  // namespace

// The draw order shapes the lattice: b runs fastest, so the second number goes to g[0][1].
// Swapping the loops would transpose the grid for the same seed.
void FillNoiseGridReal6(NoiseGrid& grid) {
  RandomizeFromClock();
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b) grid.g[a][b] = RandomReal6();
}

Real6 ValueNoiseReal6(const NoiseGrid& grid, Real6 x, Real6 y) {
  Real6 bigX = K().sixteen * x, bigY = K().sixteen * y;
  int32_t tx = Real6Trunc(bigX), ty = Real6Trunc(bigY);
  // The masks join the lattice's last line to its first: x = 0.99 gives bigX = 15.84, so i = 15,
  // i1 = 0 and fx = 0.84. Coordinates must not be negative, as truncation toward zero would then
  // leave a negative fraction.
  int i = tx & 15, i1 = (tx + 1) & 15, j = ty & 15, j1 = (ty + 1) & 15;
  Real6 fx = bigX - Real6FromInt(tx), fy = bigY - Real6FromInt(ty);
  const Real6(&g)[16][16] = grid.g;
  Real6 a = (g[i1][j] - g[i][j]) * fx + g[i][j];
  Real6 b = (g[i1][j1] - g[i][j1]) * fx + g[i][j1];
  return (b - a) * fy + a;
}

Real6 TurbulenceReal6(const NoiseGrid& grid, Real6 x, Real6 y) {
  Real6 sum = K().zero, factor = K().one;
  for (int octave = 0; octave < 9; ++octave) {
    // The weights are 1/2, 1/4 and so on down to 1/512, 511/512 in total, so grid values in [0, 1)
    // keep the sum below 1.
    sum = sum + ValueNoiseReal6(grid, x * factor, y * factor) / (K().two * factor);
    factor = K().two * factor;
  }
  return sum;
}

Real6 RingNoiseReal6(const NoiseGrid& grid, Real6 x, Real6 y) {
  // Shifts the cosine's phase by up to 7 radians, a little over one turn, which bends the circles
  // around (0.5, 0.5).
  Real6 t = K().seven * TurbulenceReal6(grid, K().shrink * x, K().shrink * y);
  Real6 dx = x - K().half, dy = y - K().half;
  Real6 r = Real6Sqrt(dx * dx + dy * dy);
  Real6 cosine = Real6Sin(K().halfPi - (K().fortyThree * r + t));
  // Maps the cosine's -1..1 to 0..1, the range the byte scaling needs.
  return (cosine + K().one) / K().two;
}

void GenerateNoiseTextureReal6(NoiseGrid& grid, uint16_t width, uint16_t height, WorkBuffer& target,
                               uint8_t kind) {
  FillNoiseGridReal6(grid);
  FillNoiseTextureReal6(grid, width, height, target, kind);
}

namespace {
// The plain kind with ValueNoiseReal6's steps regrouped, each still rounded in Real6: a column's
// lattice cell, fraction and sixteen row interpolants (one per lattice row) do not depend on the
// row, so they are worked out once per column, and a sample needs only the last interpolation.
void FillPlainTextureReal6(const NoiseGrid& grid, uint16_t width, uint16_t height, WorkBuffer& target) {
  const Real6(&g)[16][16] = grid.g;
  Real6 w = Real6FromInt(width), h = Real6FromInt(height);
  std::vector<std::array<Real6, 16>> across(uint32_t{width} + 2);
  for (uint32_t j = 0; j <= uint32_t{width} + 1; ++j) {
    Real6 bigX = K().sixteen * (Real6FromInt(static_cast<int32_t>(j)) / w);
    int32_t tx = Real6Trunc(bigX);
    int i = tx & 15, i1 = (tx + 1) & 15;
    Real6 fx = bigX - Real6FromInt(tx);
    for (int r = 0; r < 16; ++r) across[j][r] = (g[i1][r] - g[i][r]) * fx + g[i][r];
  }
  for (uint32_t i = 0; i <= uint32_t{height} + 1; ++i) {
    Real6 bigY = K().sixteen * (Real6FromInt(static_cast<int32_t>(i)) / h);
    int32_t ty = Real6Trunc(bigY);
    int r = ty & 15, r1 = (ty + 1) & 15;
    Real6 fy = bigY - Real6FromInt(ty);
    for (uint32_t j = 0; j <= uint32_t{width} + 1; ++j) {
      Real6 a = across[j][r], b = across[j][r1];
      // Rows must go in ascending order: columns width and width + 1 land on the next row's first
      // two texels, which that row then replaces. At 256 x 256, row 256 wraps to offset 0, so the
      // last two rows replace the first two.
      target[static_cast<uint16_t>(i * width + j)] =
          static_cast<uint8_t>(Real6Round(((b - a) * fy + a) * K().twoFiftyFive));
    }
  }
}
}  // namespace

void FillNoiseTextureReal6(const NoiseGrid& grid, uint16_t width, uint16_t height, WorkBuffer& target,
                           uint8_t kind) {
  // A zero size would divide by zero; nothing asks for one, so write nothing.
  if (kind > NoiseTurbulence || width == 0 || height == 0) return;
  // At 320 x 200 this takes 322 * 16 = 5,152 interpolations across, against two for each of 65,044
  // samples.
  if (kind == NoisePlain) return FillPlainTextureReal6(grid, width, height, target);
  Real6 w = Real6FromInt(width), h = Real6FromInt(height);
  for (uint32_t i = 0; i <= uint32_t{height} + 1; ++i) {
    Real6 v = Real6FromInt(static_cast<int32_t>(i)) / h;
    for (uint32_t j = 0; j <= uint32_t{width} + 1; ++j) {
      Real6 u = Real6FromInt(static_cast<int32_t>(j)) / w;
      Real6 value = kind == NoisePlain   ? ValueNoiseReal6(grid, u, v)
                    : kind == NoiseRings ? RingNoiseReal6(grid, u, v)
                                         : TurbulenceReal6(grid, u, v);
      target[static_cast<uint16_t>(i * width + j)] =
          static_cast<uint8_t>(Real6Round(value * K().twoFiftyFive));
    }
  }
}
