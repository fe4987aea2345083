// Real6 arithmetic: exact integer cores for + - * / sqrt, and correctly rounded sin, cos and arctan.
#include "scenes/real6.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "program_face.h"

namespace {
#if EXT80_IS_LONG_DOUBLE
__extension__ typedef __float128 Quad;
Quad QuadFromExt(Ext80 v) {
  return static_cast<Quad>(v);
}
Ext80 ExtFromQuad(Quad v) {
  return static_cast<Ext80>(v);
}
#else
// Where long double is the 113-bit real itself; the 80-bit steps go through Ext80.
typedef long double Quad;
Quad QuadFromExt(Ext80 v) {
  Ext80Bits b = BitsOfExt80(v);
  if (b.mantissa == 0) return 0;
  Quad q = ldexpl(static_cast<Quad>(b.mantissa), (b.signExponent & 0x7FFF) - 16383 - 63);
  return b.signExponent & 0x8000 ? -q : q;
}
Ext80 ExtFromQuad(Quad v) {
  if (v == 0) return 0;
  int e = 0;
  Quad f = frexpl(v < 0 ? -v : v, &e);  // in [0.5, 1): 113 bits as an integer below 2^113
  Uint128 m = static_cast<Uint128>(ldexpl(f, 113));
  return SoftExt80::Round(v < 0, m, e - 113);
}
#endif

// A Real6 opened up: value = significand * 2^(exponent - 168); significand is
// 0 for zero, otherwise in [2^39, 2^40) with the hidden bit set.
struct Unpacked {
  bool negative = false;
  int exponent = 0;
  uint64_t significand = 0;
};

constexpr int SignificandBits = 40;
constexpr uint64_t HiddenBit = uint64_t{1} << 39;
constexpr int ScaleBias = 129 + 39;

Unpacked Unpack(Real6 r) {
  // One 48-bit read: the record arrives in registers, and byte-wise reads
  // at an offset would go through memory.
  uint64_t raw = 0;
  std::memcpy(&raw, r.bytes, 6);
  Unpacked u;
  u.exponent = static_cast<int>(raw & 0xFF);
  if (u.exponent == 0) return u;
  uint64_t f = raw >> 8;  // the fraction, least significant byte first, like the format
  u.negative = (f >> 39) & 1;
  u.significand = HiddenBit | (f & (HiddenBit - 1));
  return u;
}

Real6 Pack(bool negative, int exponent, uint64_t significand) {
  // Built in one register and stored once: piecewise byte stores would stall
  // the load that returns the record.
  uint64_t f = (significand & (HiddenBit - 1)) | (negative ? HiddenBit : 0);
  uint64_t packed = static_cast<uint64_t>(exponent) | (f << 8);
  Real6 r;
  std::memcpy(r.bytes, &packed, 6);
  return r;
}

int BitLength(Uint128 v) {
  uint64_t hi = static_cast<uint64_t>(v >> 64);
  if (hi != 0) return 128 - __builtin_clzll(hi);
  uint64_t lo = static_cast<uint64_t>(v);
  return lo == 0 ? 0 : 64 - __builtin_clzll(lo);
}

// Rounds magnitude * 2^scale to 40 bits. Ties away from zero means adding half
// a unit and cutting: the bits below the first dropped one never matter.
Real6 RoundPack(bool negative, Uint128 magnitude, int scale) {
  if (magnitude == 0) return Real6{};
  int length = BitLength(magnitude);
  uint64_t significand;
  if (length > SignificandBits) {
    int shift = length - SignificandBits;
    significand = static_cast<uint64_t>((magnitude + (Uint128{1} << (shift - 1))) >> shift);
    scale += shift;
    if (significand == HiddenBit << 1) {
      significand >>= 1;
      ++scale;
    }
  } else {
    int shift = SignificandBits - length;
    significand = static_cast<uint64_t>(magnitude) << shift;
    scale -= shift;
  }
  int exponent = scale + ScaleBias;
  if (exponent > 255) throw RunTimeError(ErrorFloatOverflow);
  if (exponent < 1) return Real6{};
  return Pack(negative, exponent, significand);
}

struct LongDoubleBits {
  uint64_t mantissa;
  uint16_t signExponent;
};

LongDoubleBits BitsOf(Ext80 v) {
  Ext80Bits bits = BitsOfExt80(v);
  return LongDoubleBits{bits.mantissa, bits.signExponent};
}

// The 64-bit result of a library function rounds to the same Real6 as the true
// value unless it lies within a few of its own units of a 40-bit tie. The
// library functions err by about one unit; 256 leaves a wide guard.
constexpr int64_t TieGuardUnits = 256;
bool FarFromTie(Ext80 v) {
  int64_t low = static_cast<int64_t>(BitsOf(v).mantissa & 0xFFFFFF);
  int64_t distance = low - 0x800000;
  return distance > TieGuardUnits || distance < -TieGuardUnits;
}

// --- the 113-bit path: plain series in quad arithmetic ---

Quad QuadAbs(Quad v) {
  return v < 0 ? -v : v;
}

Quad QuadSqrt(Quad a) {
  if (a <= 0) return 0;
  Quad y = QuadFromExt(Ext80Sqrt(ExtFromQuad(a)));
  return y + (a - y * y) / (2 * y);  // one Newton step doubles the 64 bits
}

// Sum of x - x^3/3 + x^5/5 - ..., for |x| well below 1.
Quad AtanSeries(Quad x) {
  Quad x2 = x * x, power = x, sum = x;
  Quad limit = QuadAbs(x) * static_cast<Quad>(ldexpl(1.0L, -120));
  for (int n = 1; n < 200; ++n) {
    power = -power * x2;
    Quad term = power / (2 * n + 1);
    sum += term;
    if (QuadAbs(term) < limit) break;
  }
  return sum;
}

Quad QuadPi() {
  // Machin: pi = 16 arctan(1/5) - 4 arctan(1/239).
  static const Quad pi =
      16 * AtanSeries(static_cast<Quad>(1) / 5) - 4 * AtanSeries(static_cast<Quad>(1) / 239);
  return pi;
}

Quad QuadAtan(Quad x) {
  if (x == 0) return 0;
  bool negative = x < 0;
  x = QuadAbs(x);
  bool inverted = x > 1;
  if (inverted) x = 1 / x;
  // Two half-angle steps bring x below tan(pi/16), where the series is quick.
  for (int k = 0; k < 2; ++k) x = x / (1 + QuadSqrt(1 + x * x));
  Quad t = 4 * AtanSeries(x);
  if (inverted) t = QuadPi() / 2 - t;
  return negative ? -t : t;
}

// A whole number's remainder by 4, with its sign (as fmod gives it).
int RemainderBy4(Ext80 k) {
#if EXT80_IS_LONG_DOUBLE
  return static_cast<int>(static_cast<long long>(fmodl(k, 4.0L)));
#else
  if (k.mantissa == 0) return 0;
  int shift = k.exponent - 63;  // weight of the lowest mantissa bit is 2^shift
  int r = shift >= 2   ? 0
          : shift == 1 ? static_cast<int>(k.mantissa & 1) * 2
                       : static_cast<int>((k.mantissa >> -shift) & 3);
  return k.negative ? -r : r;
#endif
}

// sin(x + quadrant * pi/2).
Quad QuadSinQuadrant(Quad x, int quadrant) {
  Quad halfPi = QuadPi() / 2;
  Ext80 k = Ext80NearbyInt(ExtFromQuad(x) / ExtFromQuad(halfPi));
  Quad r = x - QuadFromExt(k) * halfPi;
  int q = (RemainderBy4(k) + quadrant) & 3;
  Quad r2 = r * r;
  Quad sum, term;
  if (q == 0 || q == 2) {
    sum = term = r;
    for (int n = 1; n < 100 && term != 0; ++n) {
      term = -term * r2 / ((2 * n) * (2 * n + 1));
      sum += term;
      if (QuadAbs(term) < QuadAbs(sum) * static_cast<Quad>(ldexpl(1.0L, -120))) break;
    }
  } else {
    sum = term = 1;
    for (int n = 1; n < 100; ++n) {
      term = -term * r2 / ((2 * n - 1) * (2 * n));
      sum += term;
      if (QuadAbs(term) < static_cast<Quad>(ldexpl(1.0L, -120))) break;
    }
  }
  return q >= 2 ? -sum : sum;
}

Real6 RoundQuad(Quad v) {
  Uint128 bits;
  std::memcpy(&bits, &v, sizeof bits);
  bool negative = (bits >> 127) != 0;
  int exponent = static_cast<int>((bits >> 112) & 0x7FFF);
  if (exponent == 0) return Real6{};
  if (exponent == 0x7FFF) throw RunTimeError(ErrorFloatOverflow);
  Uint128 magnitude = (bits & ((Uint128{1} << 112) - 1)) | (Uint128{1} << 112);
  return RoundPack(negative, magnitude, exponent - 16383 - 112);
}

Quad ToQuad(Real6 a) {
  return QuadFromExt(Real6ToLongDouble(a));
}
}  // namespace

Real6 Real6FromInt(int32_t value) {
  uint64_t magnitude = value < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(value))
                                 : static_cast<uint64_t>(value);
  return RoundPack(value < 0, magnitude, 0);
}

namespace {
int32_t SignedResult(bool negative, Uint128 magnitude) {
  if (magnitude > (negative ? Uint128{0x80000000u} : Uint128{0x7FFFFFFFu}))
    throw RunTimeError(ErrorInvalidFloatOp);
  int64_t m = static_cast<int64_t>(magnitude);
  return static_cast<int32_t>(negative ? -m : m);
}
}  // namespace

int32_t Real6Trunc(Real6 value) {
  Unpacked u = Unpack(value);
  if (u.significand == 0) return 0;
  int shift = u.exponent - ScaleBias;
  if (shift >= 32) throw RunTimeError(ErrorInvalidFloatOp);
  Uint128 magnitude =
      shift >= 0 ? Uint128{u.significand} << shift : (shift <= -64 ? 0 : u.significand >> -shift);
  return SignedResult(u.negative, magnitude);
}

int32_t Real6Round(Real6 value) {
  Unpacked u = Unpack(value);
  if (u.significand == 0) return 0;
  int shift = u.exponent - ScaleBias;
  if (shift >= 32) throw RunTimeError(ErrorInvalidFloatOp);
  Uint128 magnitude;
  if (shift >= 0) {
    magnitude = Uint128{u.significand} << shift;
  } else if (shift < -41) {
    magnitude = 0;  // below one half
  } else {
    magnitude = (Uint128{u.significand} + (Uint128{1} << (-shift - 1))) >> -shift;
  }
  return SignedResult(u.negative, magnitude);
}

bool Real6IsZero(Real6 value) {
  return value.bytes[0] == 0;
}
bool Real6IsNegative(Real6 value) {
  return !Real6IsZero(value) && (value.bytes[5] & 0x80) != 0;
}

Real6 Real6Neg(Real6 value) {
  if (Real6IsZero(value)) return Real6{};
  value.bytes[5] ^= 0x80;
  return value;
}

Real6 Real6Add(Real6 a, Real6 b) {
  Unpacked x = Unpack(a), y = Unpack(b);
  if (y.significand == 0) return x.significand == 0 ? Real6{} : a;
  if (x.significand == 0) return b;
  if (x.exponent < y.exponent) std::swap(x, y);
  int gap = x.exponent - y.exponent;
  // Beyond this gap the smaller operand is below half a unit of any result the
  // larger one can round to, so it cannot change the rounded sum.
  if (gap > 60) return Pack(x.negative, x.exponent, x.significand);
  Uint128 big = Uint128{x.significand} << gap, small = y.significand;
  int scale = y.exponent - ScaleBias;
  if (x.negative == y.negative) return RoundPack(x.negative, big + small, scale);
  if (big >= small) return RoundPack(x.negative, big - small, scale);
  return RoundPack(y.negative, small - big, scale);
}

Real6 Real6Sub(Real6 a, Real6 b) {
  return Real6Add(a, Real6Neg(b));
}

Real6 Real6Mul(Real6 a, Real6 b) {
  Unpacked x = Unpack(a), y = Unpack(b);
  if (x.significand == 0 || y.significand == 0) return Real6{};
  return RoundPack(x.negative != y.negative, Uint128{x.significand} * y.significand,
                   x.exponent + y.exponent - 2 * ScaleBias);
}

Real6 Real6Div(Real6 a, Real6 b) {
  Unpacked x = Unpack(a), y = Unpack(b);
  if (y.significand == 0) throw RunTimeError(ErrorDivisionByZero);
  if (x.significand == 0) return Real6{};
  // A 64- or 65-bit quotient: the remainder lies below the first dropped bit,
  // so it cannot move a rounding that only looks at that bit.
  Uint128 quotient = (Uint128{x.significand} << 64) / y.significand;
  return RoundPack(x.negative != y.negative, quotient, x.exponent - y.exponent - 64);
}

Real6 Real6Sqrt(Real6 a) {
  Unpacked x = Unpack(a);
  if (x.significand == 0) return Real6{};
  if (x.negative) throw RunTimeError(ErrorInvalidFloatOp);
  int scale = x.exponent - ScaleBias;
  int widen = (scale - 42) % 2 == 0 ? 42 : 43;  // even exponent, radicand of 82 or 83 bits
  Uint128 radicand = Uint128{x.significand} << widen;
  // An estimate from the double square root; the loops below make it exact.
  uint64_t root = static_cast<uint64_t>(std::sqrt(static_cast<double>(radicand)));
  while (Uint128{root} * root > radicand) --root;
  while (Uint128{root + 1} * (root + 1) <= radicand) ++root;
  // As with division, the fraction the integer root leaves off cannot reach
  // the first dropped bit.
  return RoundPack(false, root, (scale - widen) / 2);
}

Real6 Real6SinPrecise(Real6 a) {
  return RoundQuad(QuadSinQuadrant(ToQuad(a), 0));
}
Real6 Real6CosPrecise(Real6 a) {
  return RoundQuad(QuadSinQuadrant(ToQuad(a), 1));
}
Real6 Real6ArctanPrecise(Real6 a) {
  return RoundQuad(QuadAtan(ToQuad(a)));
}

Real6 Real6Sin(Real6 a) {
  Ext80 v = Ext80Sin(Real6ToLongDouble(a));
  return FarFromTie(v) ? Real6FromLongDouble(v) : Real6SinPrecise(a);
}

Real6 Real6Cos(Real6 a) {
  Ext80 v = Ext80Cos(Real6ToLongDouble(a));
  return FarFromTie(v) ? Real6FromLongDouble(v) : Real6CosPrecise(a);
}

Real6 Real6Arctan(Real6 a) {
  Ext80 v = Ext80Atan(Real6ToLongDouble(a));
  return FarFromTie(v) ? Real6FromLongDouble(v) : Real6ArctanPrecise(a);
}

Real6 Real6Pi() {
  static const Real6 pi = RoundQuad(QuadPi());
  return pi;
}
