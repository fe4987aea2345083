// Value noise in 80-bit arithmetic with Real6 stores, and the program's pseudo-random generator.
#include "scenes/value_noise.h"

#include <array>
#include <vector>

#include "program_face.h"
#include "program_record.h"

RandomState Random;
PROGRAM_RECORD(Random);

void RandomizeFromClock() {
  DosTime t = DosGetTime();
  Random.seed =
      (uint32_t{t.second} << 24) | (uint32_t{t.hundredths} << 16) | (uint32_t{t.hour} << 8) | t.minute;
}

uint32_t StepRandomSeed() {
  Random.seed = Random.seed * 134775813u + 1u;
  return Random.seed;
}

Ext80 RandomReal80() {
  int32_t s = static_cast<int32_t>(StepRandomSeed());
  return (Ext80(s) + Ext80(int64_t{2147483648})) / Ext80(int64_t{4294967296});
}

Real6 RandomReal6() {
  return Real6FromLongDouble(Ext80(int64_t{StepRandomSeed()}) / Ext80(int64_t{4294967296}));
}

namespace {
inline Ext80 L(Real6 v) {
  return Real6ToLongDouble(v);
}
inline Real6 R(Ext80 v) {
  return Real6FromLongDouble(v);
}
}  // namespace

void FillNoiseGrid(NoiseGrid& grid) {
  RandomizeFromClock();
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b) grid.g[a][b] = R(RandomReal80());
}

Real6 ValueNoise(const NoiseGrid& grid, Real6 x, Real6 y) {
  Ext80 bigX = 16 * L(x), bigY = 16 * L(y);
  // The conversion cuts toward zero. The coordinates are never negative;
  // masking keeps any index in the grid all the same.
  int64_t tx = static_cast<int64_t>(bigX), ty = static_cast<int64_t>(bigY);
  Ext80 cutX = Ext80(tx), cutY = Ext80(ty);
  int i = static_cast<int>(tx & 15), i1 = static_cast<int>((tx + 1) & 15);
  int j = static_cast<int>(ty & 15), j1 = static_cast<int>((ty + 1) & 15);
  Ext80 fx = bigX - cutX, fy = bigY - cutY;
  const Real6(&g)[16][16] = grid.g;
  Real6 a = R((L(g[i1][j]) - L(g[i][j])) * fx + L(g[i][j]));
  Real6 b = R((L(g[i1][j1]) - L(g[i][j1])) * fx + L(g[i][j1]));
  return R((L(b) - L(a)) * fy + L(a));
}

Real6 Turbulence(const NoiseGrid& grid, Real6 x, Real6 y) {
  Real6 sum{}, factor = Real6FromInt(1);
  for (int octave = 0; octave < 9; ++octave) {
    Ext80 f = L(factor);
    Real6 n = ValueNoise(grid, R(L(x) * f), R(L(y) * f));
    sum = R(L(sum) + L(n) / (2 * f));
    factor = R(2 * f);
  }
  return sum;
}

Real6 RingNoise(const NoiseGrid& grid, Real6 x, Real6 y) {
  const Ext80 shrink = Ext80Ratio(7, 10);  // 0.7 to the nearest extended real
  Real6 t = R(7 * L(Turbulence(grid, R(shrink * L(x)), R(shrink * L(y)))));
  const Ext80 half = Ext80Ratio(1, 2);
  Ext80 dx = L(x) - half, dy = L(y) - half;
  Ext80 r = Ext80Sqrt(dx * dx + dy * dy);
  return R((Ext80Cos(43 * r + L(t)) + 1) / 2);
}

void GenerateNoiseTexture(NoiseGrid& grid, uint16_t width, uint16_t height, WorkBuffer& target,
                          uint8_t kind) {
  FillNoiseGrid(grid);
  FillNoiseTexture(grid, width, height, target, kind);
}

namespace {
// The plain kind with ValueNoise's steps regrouped, each rounded where ValueNoise rounds: a
// column's lattice cell, fraction and sixteen row interpolants (one per lattice row) do not depend
// on the row, so they are worked out once per column, and a sample needs only the last interpolation.
void FillPlainTexture(const NoiseGrid& grid, uint16_t width, uint16_t height, WorkBuffer& target) {
  const Real6(&g)[16][16] = grid.g;
  std::vector<std::array<Real6, 16>> across(uint32_t{width} + 2);
  for (uint32_t j = 0; j <= uint32_t{width} + 1; ++j) {
    Ext80 bigX = 16 * L(R(Ext80(int64_t{j}) / width));
    int64_t tx = static_cast<int64_t>(bigX);
    int i = static_cast<int>(tx & 15), i1 = static_cast<int>((tx + 1) & 15);
    Ext80 fx = bigX - Ext80(tx);
    for (int r = 0; r < 16; ++r) across[j][r] = R((L(g[i1][r]) - L(g[i][r])) * fx + L(g[i][r]));
  }
  for (uint32_t i = 0; i <= uint32_t{height} + 1; ++i) {
    Ext80 bigY = 16 * L(R(Ext80(int64_t{i}) / height));
    int64_t ty = static_cast<int64_t>(bigY);
    int r = static_cast<int>(ty & 15), r1 = static_cast<int>((ty + 1) & 15);
    Ext80 fy = bigY - Ext80(ty);
    for (uint32_t j = 0; j <= uint32_t{width} + 1; ++j) {
      Real6 a = across[j][r], b = across[j][r1];
      Real6 value = R((L(b) - L(a)) * fy + L(a));
      target[static_cast<uint16_t>(i * width + j)] = static_cast<uint8_t>(Ext80Lrint(L(value) * 255));
    }
  }
}
}  // namespace

void FillNoiseTexture(const NoiseGrid& grid, uint16_t width, uint16_t height, WorkBuffer& target,
                      uint8_t kind) {
  // A zero size would divide by zero; nothing asks for one, so write nothing.
  if (kind > NoiseTurbulence || width == 0 || height == 0) return;
  if (kind == NoisePlain) return FillPlainTexture(grid, width, height, target);
  for (uint32_t i = 0; i <= uint32_t{height} + 1; ++i) {
    Real6 v = R(Ext80(int64_t{i}) / height);
    for (uint32_t j = 0; j <= uint32_t{width} + 1; ++j) {
      Real6 u = R(Ext80(int64_t{j}) / width);
      Real6 value = kind == NoisePlain   ? ValueNoise(grid, u, v)
                    : kind == NoiseRings ? RingNoise(grid, u, v)
                                         : Turbulence(grid, u, v);
      // The co-processor's rounding: to nearest, halves to even.
      target[static_cast<uint16_t>(i * width + j)] = static_cast<uint8_t>(Ext80Lrint(L(value) * 255));
    }
  }
}
