// Real6: the 6-byte software real (8-bit exponent, sign, 39-bit fraction), every result rounded exactly.
#pragma once
#include <cstdint>
#include <cstring>

#include "program_face.h"  // RunTimeError
#include "scenes/ext80.h"

// Byte 0: exponent e, bias 129, 0 meaning zero. Bytes 1..5: the 39-bit fraction
// f, least significant byte first, sign in bit 7 of byte 5.
// value = (-1)^s * 2^(e - 129) * (1 + f / 2^39).
struct Real6 {
  uint8_t bytes[6] = {};
  bool operator==(const Real6&) const = default;
};

// Run-time error codes of the real arithmetic.
inline constexpr int ErrorDivisionByZero = 200;
inline constexpr int ErrorFloatOverflow = 205;
inline constexpr int ErrorInvalidFloatOp = 207;

// Conversions (inline below: the 80-bit noise generator makes millions).
// From the 80-bit real: rounded to 40 significant bits, ties away from zero;
// too large throws RunTimeError(205), too small gives zero.
Real6 Real6FromLongDouble(Ext80 value);
Ext80 Real6ToLongDouble(Real6 value);  // exact
Real6 Real6FromInt(int32_t value);     // exact
// Integer part cut toward zero / nearest integer with halves away from zero;
// a result outside 32 bits throws RunTimeError(207).
int32_t Real6Trunc(Real6 value);
int32_t Real6Round(Real6 value);

bool Real6IsZero(Real6 value);
bool Real6IsNegative(Real6 value);
Real6 Real6Neg(Real6 value);

// Each gives the exact result rounded to 40 significant bits, ties away from
// zero. Overflow throws RunTimeError(205); division by zero 200; the square
// root of a negative number 207; a result below the smallest exponent is zero.
Real6 Real6Add(Real6 a, Real6 b);
Real6 Real6Sub(Real6 a, Real6 b);
Real6 Real6Mul(Real6 a, Real6 b);
Real6 Real6Div(Real6 a, Real6 b);
Real6 Real6Sqrt(Real6 a);
Real6 Real6Sin(Real6 a);
Real6 Real6Cos(Real6 a);
Real6 Real6Arctan(Real6 a);

// The transcendental functions through the 113-bit path alone; the functions
// above take it only when the 64-bit result lies too close to a rounding tie.
Real6 Real6SinPrecise(Real6 a);
Real6 Real6CosPrecise(Real6 a);
Real6 Real6ArctanPrecise(Real6 a);

// Nearest Real6 to pi.
Real6 Real6Pi();

inline Real6 operator+(Real6 a, Real6 b) {
  return Real6Add(a, b);
}
inline Real6 operator-(Real6 a, Real6 b) {
  return Real6Sub(a, b);
}
inline Real6 operator*(Real6 a, Real6 b) {
  return Real6Mul(a, b);
}
inline Real6 operator/(Real6 a, Real6 b) {
  return Real6Div(a, b);
}
inline Real6 operator-(Real6 a) {
  return Real6Neg(a);
}

// --- the conversions ---

#if EXT80_IS_LONG_DOUBLE
namespace real6_detail {
// 2^(e - 129 - 39 - 23) for every exponent byte e.
struct PowerTable {
  long double scale[256] = {};
  constexpr PowerTable() {
    long double p = 1;
    for (int k = 0; k < 129 + 39 + 23; ++k) p /= 2;  // exact: powers of two
    for (int e = 0; e < 256; ++e, p *= 2) scale[e] = p;
  }
};
inline constexpr PowerTable Powers{};  // constant: usable from any static initialiser
}  // namespace real6_detail

#endif

inline Real6 Real6FromLongDouble(Ext80 value) {
  Ext80Bits bits = BitsOfExt80(value);
  uint64_t mantissa = bits.mantissa;
  uint16_t signExponent = bits.signExponent;
  int exponent = signExponent & 0x7FFF;
  if (exponent == 0x7FFF) throw RunTimeError((mantissa << 1) == 0 ? ErrorFloatOverflow : ErrorInvalidFloatOp);
  if (exponent == 0) return Real6{};  // zero or far below the smallest Real6
  // Add half of the lowest kept bit and cut to 40 bits; a carry out is 2^64.
  int real6Exponent = exponent - 16383 + 129;
  uint64_t rounded = mantissa + (uint64_t{1} << 23);
  uint64_t significand = rounded >> 24;
  if (rounded < mantissa) {
    significand = uint64_t{1} << 39;
    ++real6Exponent;
  }
  if (real6Exponent > 255) throw RunTimeError(ErrorFloatOverflow);
  if (real6Exponent < 1) return Real6{};
  uint64_t fraction =
      (significand & ((uint64_t{1} << 39) - 1)) | (static_cast<uint64_t>(signExponent >> 15) << 39);
  uint64_t packed = static_cast<uint64_t>(real6Exponent) | (fraction << 8);
  Real6 r;
  std::memcpy(r.bytes, &packed, 6);  // one store: byte-wise ones would stall the read back
  return r;
}

inline Ext80 Real6ToLongDouble(Real6 value) {
  uint64_t raw = 0;
  std::memcpy(&raw, value.bytes, 6);  // one read: the record usually sits in a register
  unsigned exponent = raw & 0xFF;
  if (exponent == 0) return 0;
  uint64_t significand = (uint64_t{1} << 39) | ((raw >> 8) & ((uint64_t{1} << 39) - 1));
#if !EXT80_IS_LONG_DOUBLE
  SoftExt80 soft;
  soft.mantissa = significand << 24;
  soft.exponent = static_cast<int32_t>(exponent) - 129;
  soft.negative = (raw >> 47) & 1;
  return soft;
#else
  // An integer load and a multiply by a power of two, both exact.
  long double v = static_cast<long double>(static_cast<int64_t>(significand << 23)) *
                  real6_detail::Powers.scale[exponent];
  return (raw >> 47) & 1 ? -v : v;
#endif
}
