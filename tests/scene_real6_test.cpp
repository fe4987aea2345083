// Real6: byte format, exact rounding with ties away from zero, errors, and the transcendental paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/clock.h"
#include "scenes/real6.h"

namespace {
__extension__ typedef __float128 Quad;

Real6 Bytes(uint8_t e, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5) {
  return Real6{{e, b1, b2, b3, b4, b5}};
}
long double L(Real6 r) {
  return Real6ToLongDouble(r);
}
Real6 R(long double v) {
  return Real6FromLongDouble(v);
}

TEST(Real6Format, EncodesSimpleValues) {
  struct Case {
    long double value;
    Real6 bytes;
  } cases[] = {
      {0.0L, Bytes(0, 0, 0, 0, 0, 0)},
      {1.0L, Bytes(129, 0, 0, 0, 0, 0)},
      {-1.0L, Bytes(129, 0, 0, 0, 0, 0x80)},
      {0.5L, Bytes(128, 0, 0, 0, 0, 0)},
      {3.0L, Bytes(130, 0, 0, 0, 0, 0x40)},
      {-6.5L, Bytes(131, 0, 0, 0, 0, 0xD0)},
      {0.1L, Bytes(0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C)},
      {65536.0L, Bytes(145, 0, 0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.value));
    EXPECT_EQ(R(c.value), c.bytes);
    if (c.value != 0.1L) {
      EXPECT_EQ(L(c.bytes), c.value);
    }
  }
  EXPECT_EQ(Real6Pi(), Bytes(0x82, 0x21, 0xA2, 0xDA, 0x0F, 0x49));
  EXPECT_EQ(Real6FromInt(-6), R(-6.0L));
  EXPECT_EQ(L(Real6FromInt(2147483647)), 2147483647.0L);
  EXPECT_EQ(L(Real6FromInt(INT32_MIN)), -2147483648.0L);
}

TEST(Real6Format, RoundsTiesAwayFromZero) {
  const long double u = ldexpl(1.0L, -39);  // one unit of the fraction at 1.0
  struct Case {
    long double in, out;
  } cases[] = {
      {1 + u / 2, 1 + u},
      {-(1 + u / 2), -(1 + u)},  // exact tie: away from zero
      {1 + u / 2 - u / 1024, 1.0L},
      {1 + 1.5L * u, 1 + 2 * u},  // below a tie; tie above an odd unit
      {2 - u / 4, 2.0L},
      {ldexpl(1.0L, 127) * (2 - u / 4), 0},  // carry into the exponent
  };
  for (const Case& c : cases) {
    if (c.out == 0) {
      EXPECT_THROW(R(c.in), RunTimeError);
      continue;
    }
    EXPECT_EQ(L(R(c.in)), c.out) << static_cast<double>(c.in);
  }
  // The same ties reached by arithmetic on exact operands.
  Real6 one = Real6FromInt(1), halfUnit = R(u / 2);
  EXPECT_EQ(L(one + halfUnit), 1 + u);
  EXPECT_EQ(L(-one - halfUnit), -(1 + u));
  EXPECT_EQ(L(R(1 + u) - R(u / 4)), 1 + u);  // 1 + 3/4 unit: nearest
  Real6 a = R(1 + ldexpl(1.0L, -20));
  EXPECT_EQ(L(a * a), 1 + ldexpl(1.0L, -19) + u);  // 1 + 2^-19 + 2^-40: a tie, up
  EXPECT_EQ(L(Real6FromInt(1) / Real6FromInt(3)), L(R(1.0L / 3)));
  EXPECT_EQ(Real6Round(R(2.5L)), 3);
  EXPECT_EQ(Real6Round(R(-2.5L)), -3);
  EXPECT_EQ(Real6Round(R(0.4999L)), 0);
  EXPECT_EQ(Real6Trunc(R(-2.75L)), -2);
  EXPECT_EQ(Real6Trunc(R(-2147483648.0L)), INT32_MIN);
}

TEST(Real6Format, ErrorsAndZero) {
  auto code = [](auto f) {
    try {
      f();
    } catch (const RunTimeError& e) {
      return e.code;
    }
    return 0;
  };
  Real6 big = R(ldexpl(1.0L, 100)), tiny = R(ldexpl(1.0L, -100));
  EXPECT_EQ(code([&] { return big * big; }), ErrorFloatOverflow);
  EXPECT_EQ(code([&] { return big / tiny; }), ErrorFloatOverflow);
  EXPECT_EQ(code([&] { return R(1e39L); }), ErrorFloatOverflow);
  EXPECT_EQ(code([&] { return Real6FromInt(1) / Real6{}; }), ErrorDivisionByZero);
  EXPECT_EQ(code([&] { return Real6Sqrt(Real6FromInt(-1)); }), ErrorInvalidFloatOp);
  EXPECT_EQ(code([&] { return Real6Trunc(R(3e9L)); }), ErrorInvalidFloatOp);
  EXPECT_TRUE(Real6IsZero(tiny * tiny));  // below the smallest exponent
  Real6 x = R(1.25L);
  EXPECT_TRUE(Real6IsZero(x - x));
  EXPECT_FALSE(Real6IsNegative(x - x));
  EXPECT_EQ(Real6Neg(Real6{}), Real6{});
  EXPECT_EQ(x + Real6{}, x);
  EXPECT_EQ(Real6{} - x, -x);
  EXPECT_EQ(Real6Sqrt(Real6{}), Real6{});
}

// --- arithmetic against a 113-bit reference ---

Real6 RandomReal6(std::mt19937_64& rng, int lowExponent, int highExponent) {
  std::uniform_int_distribution<int> e(lowExponent, highExponent);
  uint64_t f = rng();
  Real6 r;
  r.bytes[0] = static_cast<uint8_t>(e(rng));
  for (int k = 1; k <= 5; ++k) r.bytes[k] = static_cast<uint8_t>(f >> (8 * k));
  return r;
}

Quad Q(Real6 r) {
  return static_cast<Quad>(L(r));
}

// result must be the nearest 40-bit value to exact, a tie going away from zero.
::testing::AssertionResult RoundedFrom(Real6 result, Quad exact) {
  Quad magnitude = exact < 0 ? -exact : exact;
  if (magnitude == 0)
    return Real6IsZero(result) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "zero";
  int exponent;
  frexpl(static_cast<long double>(magnitude), &exponent);
  if (static_cast<Quad>(ldexpl(1.0L, exponent - 1)) > magnitude) --exponent;
  Quad halfUnit = static_cast<Quad>(ldexpl(1.0L, exponent - 41));
  Quad error = Q(result) - exact;
  Quad away = exact < 0 ? -error : error;
  if ((away < halfUnit && away > -halfUnit) || away == halfUnit) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "misrounded: " << static_cast<double>(L(result)) << " from " << static_cast<double>(exact);
}

TEST(Real6Arithmetic, MatchesExactResultsRounded) {
  std::mt19937_64 rng(12345);
  for (int n = 0; n < 20000; ++n) {
    Real6 a = RandomReal6(rng, 110, 150);
    // Close exponents make cancellation and carries likely.
    Real6 b = n % 2 ? RandomReal6(rng, a.bytes[0] - 2, a.bytes[0] + 2) : RandomReal6(rng, 100, 160);
    ASSERT_TRUE(RoundedFrom(a + b, Q(a) + Q(b)));
    ASSERT_TRUE(RoundedFrom(a - b, Q(a) - Q(b)));
    ASSERT_TRUE(RoundedFrom(a * b, Q(a) * Q(b)));
    // A 113-bit quotient never lands on a 40-bit tie unless the quotient is exact.
    ASSERT_TRUE(RoundedFrom(a / b, Q(a) / Q(b)));
    Real6 m = a.bytes[5] & 0x80 ? -a : a;
    Real6 root = Real6Sqrt(m);
    // root is right when m lies between the squares of root -+ half a unit.
    Quad halfUnit = static_cast<Quad>(ldexpl(1.0L, root.bytes[0] - 129 - 40));
    Quad low = Q(root) - halfUnit, high = Q(root) + halfUnit;
    ASSERT_TRUE(low * low <= Q(m) && Q(m) < high * high) << static_cast<double>(L(m));
  }
}

TEST(Real6Arithmetic, TranscendentalFastPathAgreesWithPrecisePath) {
  // The precise path is a separate series implementation: agreement on every
  // input checks both, and the 64-bit library values bound the precise path.
  std::mt19937_64 rng(777);
  for (int n = 0; n < 20000; ++n) {
    Real6 a = RandomReal6(rng, n % 3 ? 120 : 100, 135);  // up to about +-64
    ASSERT_EQ(Real6Sin(a), Real6SinPrecise(a)) << static_cast<double>(L(a));
    ASSERT_EQ(Real6Cos(a), Real6CosPrecise(a)) << static_cast<double>(L(a));
    Real6 w = RandomReal6(rng, 90, 170);
    ASSERT_EQ(Real6Arctan(w), Real6ArctanPrecise(w)) << static_cast<double>(L(w));
    long double x = L(a);
    ASSERT_NEAR(static_cast<double>(L(Real6SinPrecise(a))), static_cast<double>(sinl(x)), 1e-11);
  }
  EXPECT_EQ(Real6Sin(Real6{}), Real6{});
  EXPECT_EQ(Real6Cos(Real6{}), Real6FromInt(1));
  EXPECT_EQ(Real6ArctanPrecise(Real6FromInt(1)), Real6Pi() / Real6FromInt(4));
  EXPECT_EQ(Real6Arctan(Real6FromInt(-1)), -(Real6Pi() / Real6FromInt(4)));
}
}  // namespace
