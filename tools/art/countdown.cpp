// Countdown strips: six slanted seven-segment digits per strip, green on black.
#include <cmath>

#include "art_pictures.h"

namespace {

constexpr int StripWidth = 90;
constexpr int StripHeight = 20;
constexpr int CellWidth = 15;

// Segments a..g as bits 0..6: top, upper right, lower right, bottom, lower left, upper left, middle.
constexpr uint8_t SegmentsOf[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Digit geometry in cell units before the slant: stroke centre lines and half thickness.
constexpr double Left = 3.5, Right = 11.0, Top = 3.0, Middle = 10.0, Bottom = 17.0;
constexpr double HalfStroke = 1.05;
constexpr double Gap = 0.7;      // between the tips of neighbouring segments, as on a real display
constexpr double Slant = 0.12;   // leftward shift per row below the top, an LCD-watch lean

// A segment is a hexagon: a bar from (x0, y0) to (x1, y1) whose ends are pointed.
bool InSegment(double u, double v, double x0, double y0, double x1, double y1) {
  const bool horizontal = y0 == y1;
  const double along = horizontal ? u : v;
  const double across = horizontal ? v - y0 : u - x0;
  const double a0 = (horizontal ? x0 : y0) + Gap, a1 = (horizontal ? x1 : y1) - Gap;
  if (std::fabs(across) > HalfStroke) return false;
  const double inset = std::fabs(across);
  return along >= a0 + inset && along <= a1 - inset;
}

bool InDigit(int digit, double u, double v) {
  const uint8_t s = SegmentsOf[digit];
  const struct { double X0, Y0, X1, Y1; } seg[7] = {
      {Left, Top, Right, Top},       {Right, Top, Right, Middle},   {Right, Middle, Right, Bottom},
      {Left, Bottom, Right, Bottom}, {Left, Middle, Left, Bottom},  {Left, Top, Left, Middle},
      {Left, Middle, Right, Middle}};
  for (int i = 0; i < 7; ++i)
    if ((s >> i) & 1)
      if (InSegment(u, v, seg[i].X0, seg[i].Y0, seg[i].X1, seg[i].Y1)) return true;
  return false;
}

}  // namespace

std::vector<uint8_t> MakeCountdownStrip(int digit) {
  std::vector<uint8_t> strip(StripWidth * StripHeight, 0);
  for (int cell = 0; cell < 6; ++cell)
    for (int y = 0; y < StripHeight; ++y)
      for (int x = 0; x < CellWidth; ++x) {
        // Sample the pixel centre; the slant leans the digit to the right at the top.
        const double v = y + 0.5;
        const double u = x + 0.5 - Slant * (Bottom - v);
        if (InDigit(digit, u, v)) strip[y * StripWidth + cell * CellWidth + x] = 1;
      }
  return strip;
}

PaletteBlob MakeCountdownPalette() {
  PaletteBlob palette;
  SetEntry(palette, 1, {0, 63, 0});
  return palette;
}
