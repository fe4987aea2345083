// SoftExt80: the extended real in integer arithmetic, each result rounded as the co-processor rounds.
#include "scenes/ext80.h"

#include <cmath>
#include <cstring>
#include <utility>

#if LDBL_MANT_DIG == 113
// WebAssembly: long double is the 113-bit real, with the C library's functions.
using Wide = long double;
static Wide WideSin(Wide v) {
  return sinl(v);
}
static Wide WideCos(Wide v) {
  return cosl(v);
}
static Wide WideAtan(Wide v) {
  return atanl(v);
}
#else
#include <quadmath.h>
using Wide = __float128;
static Wide WideSin(Wide v) {
  return sinq(v);
}
static Wide WideCos(Wide v) {
  return cosq(v);
}
static Wide WideAtan(Wide v) {
  return atanq(v);
}
#endif

namespace {
constexpr int32_t InfiniteExponent = 16384;  // the first exponent the format cannot hold

int BitLength(Uint128 v) {
  uint64_t hi = static_cast<uint64_t>(v >> 64);
  if (hi != 0) return 128 - __builtin_clzll(hi);
  uint64_t lo = static_cast<uint64_t>(v);
  return lo == 0 ? 0 : 64 - __builtin_clzll(lo);
}

// Rounds magnitude (nonzero) to `bits` bits, ties to even; returns the kept
// bits and adds the shift to scale.
Uint128 RoundToBits(Uint128 magnitude, int bits, int& scale) {
  int length = BitLength(magnitude);
  if (length <= bits) {
    scale -= bits - length;
    return magnitude << (bits - length);
  }
  int shift = length - bits;
  Uint128 kept = magnitude >> shift;
  Uint128 rest = magnitude & ((Uint128{1} << shift) - 1);
  Uint128 half = Uint128{1} << (shift - 1);
  if (rest > half || (rest == half && (kept & 1))) ++kept;
  scale += shift;
  if (BitLength(kept) > bits) {
    kept >>= 1;
    ++scale;
  }
  return kept;
}

Wide ToWide(SoftExt80 a) {
  if (a.mantissa == 0) return 0;
  Wide v = static_cast<Wide>(a.mantissa);  // exact: 64 bits fit in 113
  int e = a.exponent - 63;
  // Powers of two are exact; the arguments stay far from the ends of the range.
  Wide p = e >= 0 ? 2 : static_cast<Wide>(0.5);
  for (int n = e >= 0 ? e : -e; n > 0; n >>= 1, p *= p)
    if (n & 1) v *= p;
  return a.negative ? -v : v;
}

SoftExt80 FromWide(Wide v) {
  if (v == 0) return SoftExt80{};
  Uint128 bits;
  static_assert(sizeof(Wide) == sizeof(bits));
  std::memcpy(&bits, &v, sizeof bits);
  bool negative = (bits >> 127) != 0;
  int exponent = static_cast<int>((bits >> 112) & 0x7FFF);
  Uint128 magnitude = bits & ((Uint128{1} << 112) - 1);
  if (exponent == 0) {
    exponent = 1;  // subnormal: no hidden bit
  } else {
    magnitude |= Uint128{1} << 112;
  }
  return SoftExt80::Round(negative, magnitude, exponent - 16383 - 112);
}
}  // namespace

SoftExt80 SoftExt80::Round(bool negative, Uint128 magnitude, int scale) {
  SoftExt80 r;
  if (magnitude == 0) return r;
  Uint128 kept = RoundToBits(magnitude, 64, scale);
  r.mantissa = static_cast<uint64_t>(kept);
  r.exponent = scale + 63;
  r.negative = negative;
  if (r.exponent >= InfiniteExponent) r.infinite = true;
  // Far below the demo's values; the co-processor's gradual underflow is not modelled.
  if (r.exponent < -16382) r = SoftExt80{};
  return r;
}

SoftExt80::SoftExt80(int64_t v) {
  uint64_t m = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  *this = Round(v < 0, m, 0);
}

SoftExt80::SoftExt80(uint64_t v) {
  *this = Round(false, v, 0);
}

SoftExt80::SoftExt80(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bool sign = (bits >> 63) != 0;
  int e = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  if (e == 0x7FF) {
    infinite = true;
    negative = sign;
    return;
  }
  if (e == 0) {
    e = 1;
  } else {
    m |= uint64_t{1} << 52;
  }
  *this = Round(sign, m, e - 1023 - 52);
}

namespace {
// To a binary format of Bits significand bits (hidden bit included), ties to even.
template <typename T, typename U, int Bits, int Bias, int MaxExponent>
T ToBinary(const SoftExt80& a) {
  U out = a.negative ? U{1} << (sizeof(U) * 8 - 1) : 0;
  int minNormal = 1 - Bias;
  if (a.mantissa == 0) {
    // zero keeps its sign
  } else if (a.exponent < minNormal) {
    // Subnormal: a whole number of the smallest unit, 2^(minNormal - Bits + 1).
    int drop = (minNormal - Bits + 1) - (a.exponent - 63);
    if (drop < 128) {
      Uint128 m = a.mantissa;
      Uint128 kept = m >> drop;
      Uint128 rest = m & ((Uint128{1} << drop) - 1);
      Uint128 half = Uint128{1} << (drop - 1);
      if (rest > half || (rest == half && (kept & 1))) ++kept;
      out |= static_cast<U>(kept);  // a carry into the hidden bit is the smallest normal
    }
  } else {
    int scale = a.exponent - 63;
    Uint128 kept = RoundToBits(a.mantissa, Bits, scale);
    int e = scale + Bits - 1;
    if (e + Bias >= MaxExponent) {
      out |= static_cast<U>(MaxExponent) << (Bits - 1);
    } else {
      out |= (static_cast<U>(e + Bias) << (Bits - 1)) | (static_cast<U>(kept) & ((U{1} << (Bits - 1)) - 1));
    }
  }
  T v;
  std::memcpy(&v, &out, sizeof v);
  return v;
}
}  // namespace

SoftExt80::operator float() const {
  if (infinite) return negative ? -HUGE_VALF : HUGE_VALF;
  return ToBinary<float, uint32_t, 24, 127, 255>(*this);
}

SoftExt80::operator double() const {
  if (infinite) return negative ? -HUGE_VAL : HUGE_VAL;
  return ToBinary<double, uint64_t, 53, 1023, 2047>(*this);
}

SoftExt80::operator int64_t() const {
  if (mantissa == 0 || exponent < 0) return 0;
  if (exponent > 62) return INT64_MIN;  // the co-processor's "integer indefinite"
  uint64_t m = mantissa >> (63 - exponent);
  return negative ? -static_cast<int64_t>(m) : static_cast<int64_t>(m);
}

SoftExt80 SoftExt80::FromBits(Ext80Bits b) {
  SoftExt80 r;
  int e = b.signExponent & 0x7FFF;
  r.negative = (b.signExponent >> 15) != 0;
  if (e == 0x7FFF) {
    r.infinite = true;
    r.mantissa = b.mantissa;
    return r;
  }
  if (b.mantissa == 0) return SoftExt80{};
  return Round(r.negative, b.mantissa, (e == 0 ? 1 : e) - 16383 - 63);
}

Ext80Bits SoftExt80::Bits() const {
  Ext80Bits b;
  uint16_t sign = negative ? 0x8000 : 0;
  if (infinite) {
    b.mantissa = uint64_t{1} << 63;
    b.signExponent = sign | 0x7FFF;
  } else if (mantissa != 0) {
    b.mantissa = mantissa;
    b.signExponent = static_cast<uint16_t>(sign | (exponent + 16383));
  } else {
    b.signExponent = sign;
  }
  return b;
}

SoftExt80 operator-(SoftExt80 a) {
  a.negative = !a.negative;
  return a;
}

SoftExt80 operator+(SoftExt80 a, SoftExt80 b) {
  if (a.infinite) return a;
  if (b.infinite) return b;
  if (b.mantissa == 0) return a.mantissa == 0 ? SoftExt80{} : a;
  if (a.mantissa == 0) return b;
  if (a.exponent < b.exponent || (a.exponent == b.exponent && a.mantissa < b.mantissa)) std::swap(a, b);
  // The larger magnitude at bits 62..125, the smaller shifted under it with
  // its lost bits kept as one sticky bit: enough for a correct rounding.
  int gap = a.exponent - b.exponent;
  Uint128 big = Uint128{a.mantissa} << 62;
  Uint128 small = Uint128{b.mantissa} << 62;
  if (gap >= 126) {
    small = 1;
  } else if (gap > 0) {
    bool sticky = (small & ((Uint128{1} << gap) - 1)) != 0;
    small = (small >> gap) | (sticky ? 1 : 0);
  }
  Uint128 sum = a.negative == b.negative ? big + small : big - small;
  if (sum == 0) return SoftExt80{};
  return SoftExt80::Round(a.negative, sum, a.exponent - 63 - 62);
}

SoftExt80 operator-(SoftExt80 a, SoftExt80 b) {
  return a + -b;
}

SoftExt80 operator*(SoftExt80 a, SoftExt80 b) {
  if (a.infinite || b.infinite) {
    SoftExt80 r;
    r.infinite = true;
    r.negative = a.negative != b.negative;
    return r;
  }
  if (a.mantissa == 0 || b.mantissa == 0) return SoftExt80{};
  return SoftExt80::Round(a.negative != b.negative, Uint128{a.mantissa} * b.mantissa,
                          a.exponent + b.exponent - 126);
}

SoftExt80 operator/(SoftExt80 a, SoftExt80 b) {
  bool negative = a.negative != b.negative;
  if (a.infinite || b.mantissa == 0) {
    SoftExt80 r;
    r.infinite = a.mantissa != 0 || a.infinite;  // 0/0 is not modelled
    r.negative = negative;
    return r;
  }
  if (a.mantissa == 0 || b.infinite) return SoftExt80{};
  // A 64- or 65-bit quotient, two more bits by long division, and a sticky bit.
  Uint128 numerator = Uint128{a.mantissa} << 64;
  Uint128 quotient = numerator / b.mantissa;
  Uint128 remainder = numerator % b.mantissa;
  for (int k = 0; k < 2; ++k) {
    remainder <<= 1;
    quotient <<= 1;
    if (remainder >= b.mantissa) {
      remainder -= b.mantissa;
      quotient |= 1;
    }
  }
  quotient = (quotient << 1) | (remainder != 0 ? 1 : 0);
  return SoftExt80::Round(negative, quotient, a.exponent - b.exponent - 64 - 3);
}

int SoftCompare(SoftExt80 a, SoftExt80 b) {
  auto key = [](const SoftExt80& v) {
    // Magnitude order: exponent, then mantissa.
    return std::pair<int64_t, uint64_t>(v.infinite ? INT32_MAX : (v.mantissa == 0 ? INT32_MIN : v.exponent),
                                        v.mantissa);
  };
  bool aZero = a.mantissa == 0 && !a.infinite, bZero = b.mantissa == 0 && !b.infinite;
  if (aZero && bZero) return 0;
  bool aNeg = a.negative && !aZero, bNeg = b.negative && !bZero;
  if (aNeg != bNeg) return aNeg ? -1 : 1;
  auto ka = key(a), kb = key(b);
  int c = ka < kb ? -1 : (kb < ka ? 1 : 0);
  return aNeg ? -c : c;
}

SoftExt80 SoftAbs(SoftExt80 a) {
  a.negative = false;
  return a;
}

SoftExt80 SoftSqrt(SoftExt80 a) {
  if (a.mantissa == 0 || a.infinite) return a;
  if (a.negative) {
    SoftExt80 r;
    r.infinite = true;  // not a number: the caller's check treats it as a failure
    return r;
  }
  // radicand = mantissa * 2^shift in [2^126, 2^128) with an even overall exponent.
  int scale = a.exponent - 63;
  int shift = ((scale - 64) % 2 == 0) ? 64 : 63;
  Uint128 radicand = Uint128{a.mantissa} << shift;
  scale -= shift;
  uint64_t root = static_cast<uint64_t>(std::sqrt(static_cast<double>(radicand)));
  if (root < (uint64_t{1} << 63)) root = uint64_t{1} << 63;
  // Newton steps from the double estimate, then exact corrections.
  for (int k = 0; k < 3; ++k) {
    Uint128 next = (Uint128{root} + radicand / root) / 2;
    if (next >= (Uint128{1} << 64)) next = ~uint64_t{0};
    root = static_cast<uint64_t>(next);
  }
  while (Uint128{root} * root > radicand) --root;
  while (root != ~uint64_t{0} && Uint128{root + 1} * (root + 1) <= radicand) ++root;
  // The true root exceeds root + 1/2 exactly when the remainder exceeds root
  // (a square root is never exactly halfway).
  Uint128 remainder = radicand - Uint128{root} * root;
  SoftExt80 r;
  r.exponent = scale / 2 + 63;
  r.mantissa = root;
  if (remainder > root) {
    if (root == ~uint64_t{0}) {
      r.mantissa = uint64_t{1} << 63;
      ++r.exponent;
    } else {
      ++r.mantissa;
    }
  }
  return r;
}

SoftExt80 SoftNearbyInt(SoftExt80 a) {
  if (a.mantissa == 0 || a.infinite || a.exponent >= 63) return a;
  if (a.exponent < -1) return SoftExt80{};  // below one half
  int drop = 63 - a.exponent;               // fraction bits, 1..64
  Uint128 m = a.mantissa;
  Uint128 kept = m >> drop;
  Uint128 rest = m & ((Uint128{1} << drop) - 1);
  Uint128 half = Uint128{1} << (drop - 1);
  if (rest > half || (rest == half && (kept & 1))) ++kept;
  if (kept == 0) return SoftExt80{};
  return SoftExt80::Round(a.negative, kept, 0);
}

int64_t SoftLrint(SoftExt80 a) {
  return static_cast<int64_t>(SoftNearbyInt(a));
}

SoftExt80 SoftSinPrecise(SoftExt80 a) {
  return FromWide(WideSin(ToWide(a)));
}
SoftExt80 SoftCosPrecise(SoftExt80 a) {
  return FromWide(WideCos(ToWide(a)));
}

namespace {
// sin and cos in double-double arithmetic (about 100 bits, an order of magnitude faster than the
// 113-bit software real), rounded to 64 bits when the result lies clearly away from a rounding tie;
// otherwise, and for arguments the reduction below does not cover, the 113-bit path decides. Both
// then round the same value the same way.
struct Double2 {
  double hi = 0, lo = 0;
};
Double2 TwoSum(double a, double b) {
  double s = a + b, bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}
Double2 FastTwoSum(double a, double b) {
  double s = a + b;
  return {s, b - (s - a)};
}
Double2 TwoProduct(double a, double b) {
  // Dekker's product through Veltkamp's split: WebAssembly has no fused multiply-add.
  auto split = [](double v, double& high, double& low) {
    double c = 134217729.0 * v;  // 2^27 + 1
    high = c - (c - v);
    low = v - high;
  };
  double p = a * b, ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}
Double2 Add(Double2 a, Double2 b) {
  Double2 s = TwoSum(a.hi, b.hi), t = TwoSum(a.lo, b.lo);
  s = FastTwoSum(s.hi, s.lo + t.hi);
  return FastTwoSum(s.hi, s.lo + t.lo);
}
Double2 Mul(Double2 a, Double2 b) {
  Double2 p = TwoProduct(a.hi, b.hi);
  return FastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

// pi/2 in 32-bit pieces (1.921FB544 42D18469 898CC517 01B839A2 52049C11 hex): k times a piece is
// exact for |k| < 2^20, so x - k pi/2 loses nothing but the far tail of pi.
constexpr double HalfPiPieces[5] = {0x1921FB544p-32, 0x42D18469p-64, 0x898CC517p-96, 0x01B839A2p-128,
                                    0x52049C11p-160};

// Taylor coefficients (-1)^n / (2n)! and (-1)^n / (2n + 1)!, n = 0..14: the last terms are below
// 2^-110 for |r| <= 0.8.
struct TaylorTables {
  Double2 cosine[15], sine[15];
  TaylorTables() {
    Wide factorial = 1;
    for (int n = 0; n < 30; ++n) {
      if (n > 0) factorial *= n;
      Wide c = (n / 2) % 2 ? -1 / factorial : 1 / factorial;
      double hi = static_cast<double>(c);
      Double2 d{hi, static_cast<double>(c - hi)};
      if (n % 2) {
        sine[n / 2] = d;
      } else {
        cosine[n / 2] = d;
      }
    }
  }
};
const TaylorTables& Taylor() {
  static const TaylorTables tables;
  return tables;
}

Double2 Series(const Double2 (&c)[15], Double2 r2) {
  Double2 s = c[14];
  for (int n = 13; n >= 0; --n) s = Add(Mul(s, r2), c[n]);
  return s;
}

// The exact value of a Double2 as magnitude x 2^scale with about 115 bits, then rounded to 64 unless
// it lies within 2^-16 of a unit of a tie (the double-double error is below 2^-30 of one).
bool RoundDouble2(Double2 v, SoftExt80& out) {
  if (v.hi == 0) return false;
  bool negative = v.hi < 0;
  if (negative) v = {-v.hi, -v.lo};
  int eh = 0;
  double fh = std::frexp(v.hi, &eh);  // v.hi = fh x 2^eh, fh in [0.5, 1)
  int scale = eh - 115;
  Uint128 magnitude = Uint128{static_cast<uint64_t>(std::ldexp(fh, 53))} << 62;  // exact: 53 bits
  double low = std::ldexp(v.lo, -scale);  // |v.lo| <= ulp(v.hi) / 2: well inside 64 bits here
  if (low >= 0) {
    magnitude += static_cast<Uint128>(static_cast<uint64_t>(low));
  } else {
    magnitude -= static_cast<Uint128>(static_cast<uint64_t>(-low));
  }
  int length = BitLength(magnitude);
  int dropped = length - 64;
  Uint128 rest = magnitude & ((Uint128{1} << dropped) - 1), half = Uint128{1} << (dropped - 1);
  Uint128 distance = rest > half ? rest - half : half - rest;
  if (distance <= (Uint128{1} << (dropped - 16))) return false;
  out = SoftExt80::Round(negative, magnitude, scale);
  return true;
}

// sin (cosine false) or cos of a, or false where the 113-bit path must decide.
bool FastSinCos(SoftExt80 a, bool cosine, SoftExt80& out) {
  if (a.infinite || a.mantissa == 0 || a.exponent >= 19 || a.exponent < -30) return false;
  // a as two doubles, exactly: the top 53 bits and the last 11.
  double sign = a.negative ? -1.0 : 1.0;
  Double2 x{sign * std::ldexp(static_cast<double>(a.mantissa & ~uint64_t{0x7FF}), a.exponent - 63),
            sign * std::ldexp(static_cast<double>(a.mantissa & 0x7FF), a.exponent - 63)};
  double k = std::nearbyint(x.hi * 0.63661977236758134308);  // 2 / pi
  Double2 r = x;
  for (double piece : HalfPiPieces) r = Add(r, Double2{-k * piece, 0});
  // Close to a multiple of pi/2 the reduction's own error would matter: leave those.
  if (std::fabs(r.hi) < 0x1p-20 || std::fabs(r.hi) > 0.8) return false;
  const TaylorTables& t = Taylor();
  Double2 r2 = Mul(r, r);
  int quadrant = static_cast<int>(static_cast<int64_t>(k) & 3);
  if (cosine) quadrant = (quadrant + 1) & 3;  // cos x = sin(x + pi/2)
  Double2 v = quadrant % 2 ? Series(t.cosine, r2) : Mul(Series(t.sine, r2), r);
  if (quadrant >= 2) v = {-v.hi, -v.lo};
  return RoundDouble2(v, out);
}
Double2 Div(Double2 a, Double2 b) {
  // Three quotient digits, each from the remainder left by the ones before.
  double q1 = a.hi / b.hi;
  Double2 r = Add(a, Mul(b, Double2{-q1, 0}));
  double q2 = r.hi / b.hi;
  r = Add(r, Mul(b, Double2{-q2, 0}));
  double q3 = r.hi / b.hi;
  return Add(FastTwoSum(q1, q2), Double2{q3, 0});
}

// arctan(j / 8) for j = 0..8, and the series' (-1)^n / (2n + 1), n = 0..14: the last term is below
// 2^-110 for |t| <= 1/16.
struct ArctanTables {
  Double2 at[9], series[15];
  Double2 halfPi;
  static Double2 Of(Wide v) {
    double hi = static_cast<double>(v);
    return {hi, static_cast<double>(v - hi)};
  }
  ArctanTables() {
    for (int j = 0; j <= 8; ++j) at[j] = Of(WideAtan(static_cast<Wide>(j) / 8));
    for (int n = 0; n < 15; ++n) series[n] = Of((n % 2 ? -1 : 1) / static_cast<Wide>(2 * n + 1));
    for (double piece : HalfPiPieces) halfPi = Add(halfPi, Double2{piece, 0});
  }
};
const ArctanTables& Arctan() {
  static const ArctanTables tables;
  return tables;
}

bool FastAtan(SoftExt80 a, SoftExt80& out) {
  if (a.infinite || a.mantissa == 0 || a.exponent >= 30 || a.exponent < -30) return false;
  const ArctanTables& t = Arctan();
  Double2 x{std::ldexp(static_cast<double>(a.mantissa & ~uint64_t{0x7FF}), a.exponent - 63),
            std::ldexp(static_cast<double>(a.mantissa & 0x7FF), a.exponent - 63)};
  // Above 1: pi/2 - arctan(1/x). Then arctan(y) = arctan(c) + arctan((y - c) / (1 + y c)), c = j / 8
  // nearest y, leaving an argument of at most 1/16 for the series.
  bool inverted = x.hi > 1;
  Double2 y = inverted ? Div(Double2{1, 0}, x) : x;
  int j = static_cast<int>(std::nearbyint(y.hi * 8));
  double c = j / 8.0;
  Double2 u = Div(Add(y, Double2{-c, 0}), Add(Mul(y, Double2{c, 0}), Double2{1, 0}));
  Double2 u2 = Mul(u, u), s = t.series[14];
  for (int n = 13; n >= 0; --n) s = Add(Mul(s, u2), t.series[n]);
  Double2 v = Add(t.at[j], Mul(s, u));
  if (inverted) v = Add(t.halfPi, Double2{-v.hi, -v.lo});
  if (a.negative) v = {-v.hi, -v.lo};
  return RoundDouble2(v, out);
}
}  // namespace

SoftExt80 SoftAtan(SoftExt80 a) {
  SoftExt80 r;
  return FastAtan(a, r) ? r : SoftAtanPrecise(a);
}

SoftExt80 SoftSin(SoftExt80 a) {
  SoftExt80 r;
  return FastSinCos(a, false, r) ? r : SoftSinPrecise(a);
}
SoftExt80 SoftCos(SoftExt80 a) {
  SoftExt80 r;
  return FastSinCos(a, true, r) ? r : SoftCosPrecise(a);
}
SoftExt80 SoftAtanPrecise(SoftExt80 a) {
  return FromWide(WideAtan(ToWide(a)));
}
