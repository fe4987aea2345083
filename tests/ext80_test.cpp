// SoftExt80 (the extended real the WebAssembly build computes with) against the co-processor's own
// long double: the basic operations bit for bit, and the values the scenes store from sin, cos and
// arctan on every argument they use.
#include "scenes/ext80.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {
using Soft = SoftExt80;

Ext80Bits Hard(long double v) {
  Ext80Bits b;
  unsigned char raw[sizeof v];
  std::memcpy(raw, &v, sizeof v);
  std::memcpy(&b.mantissa, raw, 8);
  std::memcpy(&b.signExponent, raw + 8, 2);
  return b;
}
long double FromHardBits(Ext80Bits b) {
  unsigned char raw[sizeof(long double)] = {};
  std::memcpy(raw, &b.mantissa, 8);
  std::memcpy(raw + 8, &b.signExponent, 2);
  long double v;
  std::memcpy(&v, raw, sizeof v);
  return v;
}
Soft ToSoft(long double v) {
  return Soft::FromBits(Hard(v));
}
::testing::AssertionResult Same(Soft s, long double h) {
  Ext80Bits a = s.Bits(), b = Hard(h);
  // The co-processor's zero may carry a sign; the soft type keeps only +0 from sums.
  if (a.mantissa == 0 && b.mantissa == 0 && (b.signExponent & 0x7FFF) == 0)
    return ::testing::AssertionSuccess();
  if (a.mantissa == b.mantissa && a.signExponent == b.signExponent) return ::testing::AssertionSuccess();
  char text[160];
  std::snprintf(text, sizeof text, "soft %016llx/%04x, co-processor %016llx/%04x (%.21Lg)",
                static_cast<unsigned long long>(a.mantissa), a.signExponent,
                static_cast<unsigned long long>(b.mantissa), b.signExponent, h);
  return ::testing::AssertionFailure() << text;
}

// Random operands that make every rounding case common: dense and sparse mantissas (exact ties),
// exponent gaps from none to beyond the significand, both signs.
long double RandomOperand(std::mt19937_64& rng, int spread) {
  uint64_t m = rng() | (uint64_t{1} << 63);
  switch (rng() % 4) {
    case 0:
      m &= ~uint64_t{0} << (rng() % 64);  // trailing zeros
      break;
    case 1:
      m = (uint64_t{1} << 63) | (rng() % 4);  // next to a power of two
      break;
    default:
      break;
  }
  int e = static_cast<int>(rng() % (2 * spread + 1)) - spread;
  return FromHardBits({m, static_cast<uint16_t>((rng() % 2 ? 0x8000 : 0) | (16383 + e))});
}

TEST(SoftExt80, BasicOperationsMatchTheCoprocessorBitForBit) {
  std::mt19937_64 rng(2024);
  for (int n = 0; n < 400000; ++n) {
    int spread = n % 3 == 0 ? 3 : (n % 3 == 1 ? 70 : 140);
    long double a = RandomOperand(rng, spread), b = RandomOperand(rng, spread);
    Soft sa = ToSoft(a), sb = ToSoft(b);
    ASSERT_TRUE(Same(sa + sb, a + b)) << n << " add";
    ASSERT_TRUE(Same(sa - sb, a - b)) << n << " sub";
    ASSERT_TRUE(Same(sa * sb, a * b)) << n << " mul";
    ASSERT_TRUE(Same(sa / sb, a / b)) << n << " div";
    ASSERT_TRUE(Same(SoftSqrt(SoftAbs(sa)), sqrtl(fabsl(a)))) << n << " sqrt";
    ASSERT_EQ(sa < sb, a < b) << n;
    ASSERT_EQ(sa == sb, a == b) << n;
  }
}

TEST(SoftExt80, ConversionsAndRoundingToIntegers) {
  std::mt19937_64 rng(7);
  for (int n = 0; n < 200000; ++n) {
    // Around whole numbers and halves, and across the float and double ranges.
    long double v = n % 2 ? RandomOperand(rng, 40) : (static_cast<int64_t>(rng() % 2000) - 1000) / 4.0L;
    if (n % 5 == 0) v = RandomOperand(rng, 130);
    Soft s = ToSoft(v);
    ASSERT_TRUE(Same(SoftNearbyInt(s), nearbyintl(v))) << n;
    ASSERT_EQ(static_cast<float>(s), static_cast<float>(v)) << n;
    ASSERT_EQ(static_cast<double>(s), static_cast<double>(v)) << n;
    if (fabsl(v) < 9e18L) {
      ASSERT_EQ(static_cast<int64_t>(s), static_cast<int64_t>(v)) << n;
      ASSERT_EQ(SoftLrint(s), lrintl(v)) << n;
    }
    double d = static_cast<double>(v);
    ASSERT_TRUE(Same(Soft(d), static_cast<long double>(d))) << n;
    int64_t i = static_cast<int64_t>(rng());
    ASSERT_TRUE(Same(Soft(i), static_cast<long double>(i))) << n;
  }
  // The literals the scenes use, as the compiler rounds them.
  EXPECT_TRUE(Same(Soft(7) / Soft(10), 0.7L));
  EXPECT_TRUE(Same(Soft(2) / Soft(100), 0.02L));
  EXPECT_TRUE(Same(Soft(5) / Soft(100), 0.05L));
  EXPECT_TRUE(Same(Soft(1) / Soft(100), 0.01L));
  EXPECT_TRUE(Same(Soft::FromBits(BitsOfExt80(Ext80Pi())), 3.141592653589793238462643383279502884L));
}

// One transcendental use of the scenes, evaluated in either arithmetic.
struct HardMath {
  using T = long double;
  static T Sin(T v) { return sinl(v); }
  static T Cos(T v) { return cosl(v); }
  static T Atan(T v) { return atanl(v); }
  static T Sqrt(T v) { return sqrtl(v); }
  static T Abs(T v) { return fabsl(v); }
  static T Round(T v) { return nearbyintl(v); }
  static T Pi() { return 3.141592653589793238462643383279502884L; }
  static T Ratio(int n, int d) { return static_cast<T>(n) / d; }
};
struct SoftMath {
  using T = Soft;
  static T Sin(T v) { return SoftSin(v); }
  static T Cos(T v) { return SoftCos(v); }
  static T Atan(T v) { return SoftAtan(v); }
  static T Sqrt(T v) { return SoftSqrt(v); }
  static T Abs(T v) { return SoftAbs(v); }
  static T Round(T v) { return SoftNearbyInt(v); }
  static T Pi() { return Soft::FromBits({0xC90FDAA22168C235ull, 0x4000}); }
  static T Ratio(int n, int d) { return T(n) / T(d); }
};

// The noise tunnel's sine table entry k.
template <typename M>
int32_t TunnelSine(int k) {
  using T = typename M::T;
  return static_cast<int32_t>(M::Round(M::Sin(T(k) / 4095 * 2 * M::Pi()) * 65536));
}
// The title's polar table: the angle as a float and the cos^2 byte.
template <typename M>
int64_t TitleEntry(int dy, int dx) {
  using T = typename M::T;
  float angle = static_cast<float>(M::Atan(T(dy) / dx));
  T cosine = M::Cos(T(angle));
  int32_t bits;
  std::memcpy(&bits, &angle, 4);
  return static_cast<int64_t>(bits) << 16 | (static_cast<int64_t>(cosine * 800 * cosine) % 256);
}
// The plasma palette's two components of entry i.
template <typename M>
int32_t PlasmaPalette(int i) {
  using T = typename M::T;
  T angle = i * M::Pi() * 2 / 255;
  return static_cast<int32_t>(M::Round(M::Sin(angle) * 30)) * 256 +
         static_cast<int32_t>(M::Round(M::Cos(angle) * 30));
}
// One plasma cell of a kind.
template <typename M>
int32_t PlasmaCell(int x, int y, int kind) {
  using T = typename M::T;
  const T scale[5] = {0, M::Ratio(2, 100), M::Ratio(5, 100), M::Ratio(1, 100), M::Ratio(5, 100)};
  T X = T(static_cast<float>(x * scale[kind])), Y = T(static_cast<float>(y * scale[kind])), v = 0;
  T pi = M::Pi();
  switch (kind) {
    case 1:
      v = 200 * M::Sin(pi * M::Sqrt(X * X + Y * Y));
      break;
    case 2:
      v = 128 * M::Sin(X) * M::Cos(Y);
      break;
    case 3:
      v = (0 - M::Abs(X)) * 100 * M::Cos(pi * X) * (20 - M::Abs(Y)) * M::Cos(pi * Y) / 4 + 128;
      break;
    default:
      v = 200 * M::Cos(M::Sin(X * Y));
      break;
  }
  return static_cast<int32_t>(static_cast<float>(v));
}

TEST(SoftExt80, ScenesStoreTheSameValuesFromTheTranscendentalFunctions) {
  for (int k = 0; k < 4096; ++k) ASSERT_EQ(TunnelSine<SoftMath>(k), TunnelSine<HardMath>(k)) << k;
  for (int r = 0; r < 100; ++r)
    for (int c = 0; c < 160; ++c)
      ASSERT_EQ(TitleEntry<SoftMath>(r - 100, c - 160), TitleEntry<HardMath>(r - 100, c - 160))
          << r << "," << c;
  for (int i = 1; i <= 255; ++i) ASSERT_EQ(PlasmaPalette<SoftMath>(i), PlasmaPalette<HardMath>(i)) << i;
  for (int kind = 1; kind <= 4; ++kind)
    for (int x = 1; x <= 159; ++x)
      for (int y = 1; y <= 75; ++y)
        ASSERT_EQ(PlasmaCell<SoftMath>(x, y, kind), PlasmaCell<HardMath>(x, y, kind))
            << kind << " " << x << "," << y;
}

TEST(SoftExt80, FunctionsStayWithinAUnitOfTheLibrary) {
  // The Real6 sin, cos and arctan round the extended result unless it lies within 256 units of a
  // 40-bit tie; results that differ by at most one unit therefore give the same Real6 in both builds.
  std::mt19937_64 rng(11);
  auto units = [](Soft s, long double h) {
    long double d = fabsl(static_cast<long double>(FromHardBits(s.Bits())) - h);
    int e;
    frexpl(h, &e);
    return h == 0 ? 0.0L : ldexpl(d, 64 - e);
  };
  for (int n = 0; n < 20000; ++n) {
    long double v = RandomOperand(rng, n % 2 ? 3 : 8);
    Soft s = ToSoft(v);
    ASSERT_LE(units(SoftSin(s), sinl(v)), 1.0L) << n;
    ASSERT_LE(units(SoftCos(s), cosl(v)), 1.0L) << n;
    ASSERT_LE(units(SoftAtan(s), atanl(v)), 1.0L) << n;
  }
}
TEST(SoftExt80, SineAndCosineTakeTheFastPathOnlyWhereItAgreesWithThe113BitOne) {
  // Arguments of every size the reduction covers and beyond it, near multiples of pi/2 and near
  // zero: the result is the 113-bit path's, bit for bit, whichever path gave it.
  std::mt19937_64 rng(27);
  const long double halfPi = 1.5707963267948966192313216916397514L;
  for (int n = 0; n < 200000; ++n) {
    long double v = RandomOperand(rng, n % 3 ? 6 : 24);
    if (n % 7 == 0)
      v = halfPi * static_cast<long double>(static_cast<int64_t>(rng() % 2000) - 1000) + v * 1e-6L;
    Soft s = ToSoft(v);
    ASSERT_EQ(SoftSin(s).Bits().mantissa, SoftSinPrecise(s).Bits().mantissa) << n;
    ASSERT_EQ(SoftSin(s).Bits().signExponent, SoftSinPrecise(s).Bits().signExponent) << n;
    ASSERT_EQ(SoftCos(s).Bits().mantissa, SoftCosPrecise(s).Bits().mantissa) << n;
    ASSERT_EQ(SoftCos(s).Bits().signExponent, SoftCosPrecise(s).Bits().signExponent) << n;
  }
}
TEST(SoftExt80, ArctanTakesTheFastPathOnlyWhereItAgreesWithThe113BitOne) {
  // Every size, the title's ratios dy / dx and the points where the reduction changes its step.
  std::mt19937_64 rng(28);
  std::vector<long double> values;
  for (int dy = 1; dy <= 100; ++dy)
    for (int dx = 1; dx <= 160; ++dx) values.push_back(static_cast<long double>(dy) / dx);
  for (int j = 0; j <= 16; ++j) values.push_back(j / 16.0L);
  for (int n = 0; n < 200000; ++n) values.push_back(RandomOperand(rng, n % 3 ? 6 : 40));
  for (size_t n = 0; n < values.size(); ++n) {
    Soft s = ToSoft(values[n]);
    ASSERT_EQ(SoftAtan(s).Bits().mantissa, SoftAtanPrecise(s).Bits().mantissa) << n;
    ASSERT_EQ(SoftAtan(s).Bits().signExponent, SoftAtanPrecise(s).Bits().signExponent) << n;
  }
}
}  // namespace
