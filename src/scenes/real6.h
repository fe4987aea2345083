// Real6: the 6-byte software real (8-bit exponent, sign, 39-bit fraction), every result rounded exactly.
#pragma once
#include <cstdint>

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

// Conversions. From long double: rounded to 40 significant bits, ties away
// from zero; too large throws RunTimeError(205), too small gives zero.
Real6 Real6FromLongDouble(long double value);
long double Real6ToLongDouble(Real6 value);  // exact
Real6 Real6FromInt(int32_t value);           // exact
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

inline Real6 operator+(Real6 a, Real6 b) { return Real6Add(a, b); }
inline Real6 operator-(Real6 a, Real6 b) { return Real6Sub(a, b); }
inline Real6 operator*(Real6 a, Real6 b) { return Real6Mul(a, b); }
inline Real6 operator/(Real6 a, Real6 b) { return Real6Div(a, b); }
inline Real6 operator-(Real6 a) { return Real6Neg(a); }
