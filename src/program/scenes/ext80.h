// Ext80: the co-processor's 80-bit extended real (64-bit significand, every result rounded to nearest,
// ties to even). On x86 it is the compiler's long double; elsewhere (WebAssembly, where long double is
// a 128-bit software real) SoftExt80 does the same arithmetic in integers, so both builds store the
// same values.
#pragma once
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "program_face.h"  // Uint128

#if LDBL_MANT_DIG == 64
#define EXT80_IS_LONG_DOUBLE 1
#else
#define EXT80_IS_LONG_DOUBLE 0
#endif

// The memory image of an extended real: significand with its explicit top bit, then sign and
// the exponent biased by 16383 (7FFFh: infinity or not a number).
struct Ext80Bits {
  uint64_t mantissa = 0;
  uint16_t signExponent = 0;
};

// value = mantissa * 2^(exponent - 63); mantissa 0 is zero, otherwise its top bit is set.
struct SoftExt80 {
  uint64_t mantissa = 0;
  int32_t exponent = 0;
  bool negative = false;
  bool infinite = false;  // an overflowed result: only ever checked, never computed with

  constexpr SoftExt80() = default;
  SoftExt80(int v) : SoftExt80(static_cast<int64_t>(v)) {}  // NOLINT: used like a long double
  SoftExt80(unsigned v) : SoftExt80(static_cast<int64_t>(v)) {}
  SoftExt80(int64_t v);
  explicit SoftExt80(uint64_t v);
  explicit SoftExt80(float v) : SoftExt80(static_cast<double>(v)) {}
  explicit SoftExt80(double v);

  // Conversions as the co-processor stores them: to nearest, ties to even.
  explicit operator float() const;
  explicit operator double() const;
  // Integer conversions cut toward zero, like a C cast.
  explicit operator int64_t() const;
  explicit operator int32_t() const { return static_cast<int32_t>(static_cast<int64_t>(*this)); }

  static SoftExt80 FromBits(Ext80Bits bits);
  Ext80Bits Bits() const;
  // Rounds magnitude * 2^scale to 64 bits.
  static SoftExt80 Round(bool negative, Uint128 magnitude, int scale);
};

SoftExt80 operator+(SoftExt80 a, SoftExt80 b);
SoftExt80 operator-(SoftExt80 a, SoftExt80 b);
SoftExt80 operator*(SoftExt80 a, SoftExt80 b);
SoftExt80 operator/(SoftExt80 a, SoftExt80 b);
SoftExt80 operator-(SoftExt80 a);
int SoftCompare(SoftExt80 a, SoftExt80 b);  // -1, 0, 1
inline bool operator<(SoftExt80 a, SoftExt80 b) {
  return SoftCompare(a, b) < 0;
}
inline bool operator>(SoftExt80 a, SoftExt80 b) {
  return SoftCompare(a, b) > 0;
}
inline bool operator<=(SoftExt80 a, SoftExt80 b) {
  return SoftCompare(a, b) <= 0;
}
inline bool operator>=(SoftExt80 a, SoftExt80 b) {
  return SoftCompare(a, b) >= 0;
}
inline bool operator==(SoftExt80 a, SoftExt80 b) {
  return SoftCompare(a, b) == 0;
}
inline SoftExt80& operator+=(SoftExt80& a, SoftExt80 b) {
  return a = a + b;
}
SoftExt80 SoftSqrt(SoftExt80 a);  // correctly rounded, as the co-processor's square root
SoftExt80 SoftAbs(SoftExt80 a);
SoftExt80 SoftNearbyInt(SoftExt80 a);  // to the nearest integer, halves to even
int64_t SoftLrint(SoftExt80 a);
// sin, cos and arctan correctly rounded to 64 bits (from a 113-bit evaluation). The demo's tests
// check that the C library gives these same values on every argument the scenes use.
SoftExt80 SoftSin(SoftExt80 a);
SoftExt80 SoftCos(SoftExt80 a);
SoftExt80 SoftAtan(SoftExt80 a);
// The same through the 113-bit path alone; the functions above take a faster one where its result
// lies clearly away from a rounding tie.
SoftExt80 SoftSinPrecise(SoftExt80 a);
SoftExt80 SoftCosPrecise(SoftExt80 a);
SoftExt80 SoftAtanPrecise(SoftExt80 a);

#if EXT80_IS_LONG_DOUBLE
using Ext80 = long double;

inline Ext80Bits BitsOfExt80(Ext80 v) {
  unsigned char raw[sizeof(long double)];
  std::memcpy(raw, &v, sizeof raw);
  Ext80Bits b;
  std::memcpy(&b.mantissa, raw, 8);
  std::memcpy(&b.signExponent, raw + 8, 2);
  return b;
}
inline Ext80 Ext80FromBits(Ext80Bits b) {
  unsigned char raw[sizeof(long double)] = {};
  std::memcpy(raw, &b.mantissa, 8);
  std::memcpy(raw + 8, &b.signExponent, 2);
  long double v;
  std::memcpy(&v, raw, sizeof v);
  return v;
}
inline Ext80 Ext80Sin(Ext80 v) {
  return sinl(v);
}
inline Ext80 Ext80Cos(Ext80 v) {
  return cosl(v);
}
inline Ext80 Ext80Atan(Ext80 v) {
  return atanl(v);
}
inline Ext80 Ext80Sqrt(Ext80 v) {
  return sqrtl(v);
}
inline Ext80 Ext80Abs(Ext80 v) {
  return fabsl(v);
}
inline Ext80 Ext80NearbyInt(Ext80 v) {
  return nearbyintl(v);
}
inline long Ext80Lrint(Ext80 v) {
  return lrintl(v);
}
#else
using Ext80 = SoftExt80;

inline Ext80Bits BitsOfExt80(Ext80 v) {
  return v.Bits();
}
inline Ext80 Ext80FromBits(Ext80Bits b) {
  return SoftExt80::FromBits(b);
}
inline Ext80 Ext80Sin(Ext80 v) {
  return SoftSin(v);
}
inline Ext80 Ext80Cos(Ext80 v) {
  return SoftCos(v);
}
inline Ext80 Ext80Atan(Ext80 v) {
  return SoftAtan(v);
}
inline Ext80 Ext80Sqrt(Ext80 v) {
  return SoftSqrt(v);
}
inline Ext80 Ext80Abs(Ext80 v) {
  return SoftAbs(v);
}
inline Ext80 Ext80NearbyInt(Ext80 v) {
  return SoftNearbyInt(v);
}
inline long Ext80Lrint(Ext80 v) {
  return static_cast<long>(SoftLrint(v));
}
#endif

// The nearest extended reals to constants the scenes use (what the compiler makes of the literals).
inline Ext80 Ext80Pi() {
  return Ext80FromBits({0xC90FDAA22168C235ull, 0x4000});
}
// n / d correctly rounded: the value of a decimal literal such as 0.7L.
inline Ext80 Ext80Ratio(int n, int d) {
  return Ext80(n) / Ext80(d);
}
