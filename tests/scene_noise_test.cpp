// Value noise: the seed and draw formulas, lattice exactness, tiling and the 255 x 255 texture layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "board/machine.h"
#include "scenes/value_noise.h"
#include "test_support.h"

namespace {
long double L(Real6 r) {
  return Real6ToLongDouble(r);
}
Real6 R(long double v) {
  return Real6FromLongDouble(v);
}

NoiseGrid RandomGrid(uint32_t seed) {
  std::mt19937 rng(seed);
  NoiseGrid grid;
  for (auto& row : grid.g)
    for (Real6& v : row) v = R(static_cast<long double>(rng()) / 4294967296.0L);
  return grid;
}

class NoiseTest : public ::testing::Test {
 protected:
  void SetUp() override { Random = {}; }
  TestMachine machine{{.startTime = DosTime{13, 45, 7, 89}}};
};

TEST_F(NoiseTest, SeedFromClockAndDrawFormulas) {
  DosTime t = DosGetTime();
  RandomizeFromClock();
  EXPECT_EQ(Random.seed,
            uint32_t{t.second} << 24 | uint32_t{t.hundredths} << 16 | uint32_t{t.hour} << 8 | t.minute);
  EXPECT_EQ(t.hour, 13);
  EXPECT_EQ(t.minute, 45);

  Random.seed = 1;
  EXPECT_EQ(RandomReal80(), (134775814.0L + 2147483648.0L) / 4294967296.0L);
  // The 80-bit form reads the seed as signed and shifts by 2^31; the Real6 form reads it unsigned.
  Random.seed = 0xFFFFFFFFu;
  EXPECT_EQ(RandomReal80(), (2147483648.0L - 134775812.0L) / 4294967296.0L);
  Random.seed = 0xFFFFFFFFu;
  EXPECT_EQ(L(RandomReal6()), 4160191484.0L / 4294967296.0L);
  Random.seed = 0;
  EXPECT_EQ(RandomReal80(), (1.0L + 2147483648.0L) / 4294967296.0L);
}

TEST_F(NoiseTest, GridIsFilledRowByRowFromAFreshSeed) {
  for (bool real6 : {false, true}) {
    NoiseGrid grid;
    Random.seed = 99;  // overwritten by the reseed
    real6 ? FillNoiseGridReal6(grid) : FillNoiseGrid(grid);
    RandomizeFromClock();
    for (int a = 0; a < 16; ++a)
      for (int b = 0; b < 16; ++b) {
        Real6 expected = real6 ? RandomReal6() : R(RandomReal80());
        ASSERT_EQ(grid.g[a][b], expected) << a << "," << b;
      }
  }
}

TEST_F(NoiseTest, ExactAtLatticePointsAndPeriodicInBothCopies) {
  NoiseGrid grid = RandomGrid(5);
  for (int a = 0; a <= 16; ++a)
    for (int b = 0; b <= 16; ++b) {
      Real6 x = R(a / 16.0L), y = R(b / 16.0L);
      ASSERT_EQ(ValueNoise(grid, x, y), grid.g[a % 16][b % 16]);
      ASSERT_EQ(ValueNoiseReal6(grid, x, y), grid.g[a % 16][b % 16]);
    }
  for (long double v : {0.0L, 0.3L, 0.77L, 1.0L / 255}) {
    EXPECT_EQ(ValueNoise(grid, R(1), R(v)), ValueNoise(grid, R(0), R(v)));
    EXPECT_EQ(ValueNoiseReal6(grid, R(v), R(1)), ValueNoiseReal6(grid, R(v), R(0)));
  }
}

TEST_F(NoiseTest, BothArithmeticsAgreeToRoundingNoise) {
  // The copies differ only in where they round: a formula slip in either shows up as a real gap.
  NoiseGrid grid = RandomGrid(6);
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> coordinate(0, 1.01);
  for (int n = 0; n < 300; ++n) {
    Real6 x = R(coordinate(rng)), y = R(coordinate(rng));
    long double plain = L(ValueNoise(grid, x, y)), turbulence = L(Turbulence(grid, x, y));
    long double rings = L(RingNoise(grid, x, y));
    ASSERT_NEAR(static_cast<double>(plain), static_cast<double>(L(ValueNoiseReal6(grid, x, y))), 1e-10);
    ASSERT_NEAR(static_cast<double>(turbulence), static_cast<double>(L(TurbulenceReal6(grid, x, y))), 1e-10);
    ASSERT_NEAR(static_cast<double>(rings), static_cast<double>(L(RingNoiseReal6(grid, x, y))), 1e-7);
    ASSERT_TRUE(plain >= 0 && plain < 1);
    ASSERT_TRUE(turbulence >= 0 && turbulence < 1 - 1.0L / 512);
    ASSERT_TRUE(rings >= 0 && rings <= 1);
  }
  // Turbulence at the origin: every octave samples G[0][0], halving each time.
  long double g00 = L(grid.g[0][0]);
  EXPECT_NEAR(static_cast<double>(L(Turbulence(grid, Real6{}, Real6{}))),
              static_cast<double>(g00 * (1 - 1.0L / 512)), 1e-11);
}

// The 80-bit sample of texture position (j, i) for width = height = 255.
uint8_t Sample80(const NoiseGrid& grid, int j, int i) {
  Real6 u = R(j / 255.0L), v = R(i / 255.0L);
  return static_cast<uint8_t>(nearbyintl(L(ValueNoise(grid, u, v)) * 255));
}
uint8_t SampleReal6(const NoiseGrid& grid, int j, int i) {
  Real6 w = Real6FromInt(255);
  Real6 u = Real6FromInt(j) / w, v = Real6FromInt(i) / w;
  return static_cast<uint8_t>(Real6Round(ValueNoiseReal6(grid, u, v) * Real6FromInt(255)));
}

TEST_F(NoiseTest, TextureLayoutWrapsAndOverwrites) {
  NoiseGrid grid = RandomGrid(7);
  auto texture = std::make_unique<WorkBuffer>();
  auto textureReal6 = std::make_unique<WorkBuffer>();
  FillNoiseTexture(grid, 255, 255, *texture, NoisePlain);
  FillNoiseTextureReal6(grid, 255, 255, *textureReal6, NoisePlain);
  // Byte 0: the very last sample (256/255, 256/255) wrapped round; byte 65,535:
  // the second-to-last sample of the final row.
  EXPECT_EQ((*texture)[0], Sample80(grid, 256, 256));
  EXPECT_EQ((*texture)[65535], Sample80(grid, 255, 256));
  EXPECT_EQ((*textureReal6)[0], SampleReal6(grid, 256, 256));
  EXPECT_EQ((*textureReal6)[65535], SampleReal6(grid, 255, 256));
  int differences = 0;
  for (int o = 1; o <= 65534; ++o) {
    ASSERT_EQ((*texture)[o], Sample80(grid, o % 255, o / 255)) << o;
    differences += (*texture)[o] != (*textureReal6)[o];
  }
  // The arithmetics round differently in a few last bits only.
  EXPECT_LT(differences, 50);
  for (int o : {1, 254, 255, 256, 510, 40000, 65279, 65534})
    EXPECT_EQ((*textureReal6)[o], SampleReal6(grid, o % 255, o / 255)) << o;
}

TEST_F(NoiseTest, PlainTexturesHoldValueNoiseAtEverySample) {
  // Every byte of both arithmetics' textures, at the scenes' size and at small odd ones where
  // rows overlap differently, against the noise function sample by sample.
  NoiseGrid grid = RandomGrid(11);
  struct Size {
    uint16_t w, h;
  };
  for (Size size : {Size{255, 255}, Size{7, 5}, Size{1, 3}, Size{300, 2}}) {
    auto texture = std::make_unique<WorkBuffer>();
    auto textureReal6 = std::make_unique<WorkBuffer>();
    FillNoiseTexture(grid, size.w, size.h, *texture, NoisePlain);
    FillNoiseTextureReal6(grid, size.w, size.h, *textureReal6, NoisePlain);
    auto want80 = std::make_unique<WorkBuffer>();
    auto wantReal6 = std::make_unique<WorkBuffer>();
    Real6 w = Real6FromInt(size.w), h = Real6FromInt(size.h);
    for (uint32_t i = 0; i <= uint32_t{size.h} + 1; ++i) {
      for (uint32_t j = 0; j <= uint32_t{size.w} + 1; ++j) {
        uint16_t o = static_cast<uint16_t>(i * size.w + j);
        Real6 u = R(static_cast<long double>(j) / size.w), v = R(static_cast<long double>(i) / size.h);
        (*want80)[o] = static_cast<uint8_t>(nearbyintl(L(ValueNoise(grid, u, v)) * 255));
        Real6 u6 = Real6FromInt(static_cast<int32_t>(j)) / w, v6 = Real6FromInt(static_cast<int32_t>(i)) / h;
        (*wantReal6)[o] = static_cast<uint8_t>(Real6Round(ValueNoiseReal6(grid, u6, v6) * Real6FromInt(255)));
      }
    }
    EXPECT_EQ(std::memcmp(texture->bytes, want80->bytes, sizeof texture->bytes), 0)
        << size.w << "x" << size.h;
    EXPECT_EQ(std::memcmp(textureReal6->bytes, wantReal6->bytes, sizeof texture->bytes), 0)
        << size.w << "x" << size.h;
  }
}

TEST_F(NoiseTest, FinalRoundingOfHalves) {
  // 0.5 * 255 = 127.5 is the one exact half a grid value can give: both round to 128.
  NoiseGrid grid;
  for (auto& row : grid.g)
    for (Real6& v : row) v = R(0.5L);
  auto texture = std::make_unique<WorkBuffer>();
  FillNoiseTexture(grid, 255, 255, *texture, NoisePlain);
  EXPECT_EQ((*texture)[1000], 128);
  FillNoiseTextureReal6(grid, 255, 255, *texture, NoisePlain);
  EXPECT_EQ((*texture)[1000], 128);
  // The largest draw stays below 1, so no byte can pass 255.
  for (auto& row : grid.g)
    for (Real6& v : row) v = R(4294967295.0L / 4294967296.0L);
  FillNoiseTexture(grid, 255, 255, *texture, NoisePlain);
  EXPECT_EQ((*texture)[1000], 255);
}

TEST_F(NoiseTest, UnknownKindOrZeroSizeWritesNothingAndEachTextureIsFreshlySeeded) {
  NoiseGrid grid;
  auto texture = std::make_unique<WorkBuffer>();
  std::memset(texture->bytes, 0xA5, sizeof texture->bytes);
  GenerateNoiseTexture(grid, 255, 255, *texture, 3);
  GenerateNoiseTextureReal6(grid, 255, 255, *texture, 200);
  // A width or height of 0 would divide by zero.
  GenerateNoiseTexture(grid, 0, 255, *texture, NoisePlain);
  GenerateNoiseTexture(grid, 255, 0, *texture, NoisePlain);
  GenerateNoiseTextureReal6(grid, 0, 255, *texture, NoisePlain);
  GenerateNoiseTextureReal6(grid, 255, 0, *texture, NoisePlain);
  for (uint8_t b : texture->bytes) ASSERT_EQ(b, 0xA5);

  GenerateNoiseTexture(grid, 255, 255, *texture, NoisePlain);
  auto first = std::make_unique<WorkBuffer>(*texture);
  // The texture is the sample loop over the grid the generator just filled.
  auto again = std::make_unique<WorkBuffer>();
  FillNoiseTexture(grid, 255, 255, *again, NoisePlain);
  EXPECT_EQ(std::memcmp(again->bytes, first->bytes, 65536), 0);
  ChargeNs(NsPerSecond);  // the BIOS clock moves on
  GenerateNoiseTexture(grid, 255, 255, *texture, NoisePlain);
  EXPECT_NE(std::memcmp(texture->bytes, first->bytes, 65536), 0);
}

TEST_F(NoiseTest, DerivedKindsFillTheTextureToo) {
  NoiseGrid grid = RandomGrid(9);
  auto rings = std::make_unique<WorkBuffer>(), turbulence = std::make_unique<WorkBuffer>();
  FillNoiseTexture(grid, 31, 31, *rings, NoiseRings);
  FillNoiseTexture(grid, 31, 31, *turbulence, NoiseTurbulence);
  Real6 u = R(5 / 31.0L), v = R(7 / 31.0L);
  EXPECT_EQ((*rings)[7 * 31 + 5], static_cast<uint8_t>(nearbyintl(L(RingNoise(grid, u, v)) * 255)));
  EXPECT_EQ((*turbulence)[7 * 31 + 5], static_cast<uint8_t>(nearbyintl(L(Turbulence(grid, u, v)) * 255)));
}
}  // namespace
