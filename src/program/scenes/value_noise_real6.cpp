// The spiral tunnel's copy of the value-noise generator, every arithmetic step rounded in Real6.

#include "scenes/value_noise.h"

namespace {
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
const NoiseConstants& K() {
  static const NoiseConstants constants;
  return constants;
}
}  // namespace

void FillNoiseGridReal6(NoiseGrid& grid) {
  RandomizeFromClock();
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b) grid.g[a][b] = RandomReal6();
}

Real6 ValueNoiseReal6(const NoiseGrid& grid, Real6 x, Real6 y) {
  Real6 bigX = K().sixteen * x, bigY = K().sixteen * y;
  int32_t tx = Real6Trunc(bigX), ty = Real6Trunc(bigY);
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
    sum = sum + ValueNoiseReal6(grid, x * factor, y * factor) / (K().two * factor);
    factor = K().two * factor;
  }
  return sum;
}

Real6 RingNoiseReal6(const NoiseGrid& grid, Real6 x, Real6 y) {
  Real6 t = K().seven * TurbulenceReal6(grid, K().shrink * x, K().shrink * y);
  Real6 dx = x - K().half, dy = y - K().half;
  Real6 r = Real6Sqrt(dx * dx + dy * dy);
  Real6 cosine = Real6Sin(K().halfPi - (K().fortyThree * r + t));
  return (cosine + K().one) / K().two;
}

void GenerateNoiseTextureReal6(NoiseGrid& grid, uint16_t width, uint16_t height, WorkBuffer& target,
                               uint8_t kind) {
  FillNoiseGridReal6(grid);
  FillNoiseTextureReal6(grid, width, height, target, kind);
}

void FillNoiseTextureReal6(const NoiseGrid& grid, uint16_t width, uint16_t height, WorkBuffer& target,
                           uint8_t kind) {
  // A zero size would divide by zero; nothing asks for one, so write nothing.
  if (kind > NoiseTurbulence || width == 0 || height == 0) return;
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
