// Countdown strips: six seven-segment digits per strip, green on black.
#include "art_pictures.h"

namespace {

constexpr int StripWidth = 90;
constexpr int StripHeight = 20;
constexpr int CellWidth = 15;

// Segments a..g as bits 0..6: top, upper right, lower right, bottom, lower left, upper left, middle.
constexpr uint8_t SegmentsOf[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Digit geometry inside its 15-pixel cell, in whole pixels: two-pixel strokes, and the corners
// between segments left open as on a real display. Columns 0, 1, 13 and 14 stay empty.
constexpr int Left = 2, Right = 11, Top = 1, Middle = 9, Bottom = 17;  // first column/row of each stroke

struct Rect {
  int X0, Y0, X1, Y1;  // inclusive
};

bool InDigit(int digit, int x, int y) {
  const uint8_t s = SegmentsOf[digit];
  const Rect seg[7] = {{Left + 2, Top, Right - 1, Top + 1},         // a: top
                       {Right, Top + 2, Right + 1, Middle - 1},     // b: upper right
                       {Right, Middle + 2, Right + 1, Bottom - 1},  // c: lower right
                       {Left + 2, Bottom, Right - 1, Bottom + 1},   // d: bottom
                       {Left, Middle + 2, Left + 1, Bottom - 1},    // e: lower left
                       {Left, Top + 2, Left + 1, Middle - 1},       // f: upper left
                       {Left + 2, Middle, Right - 1, Middle + 1}};  // g: middle
  for (int i = 0; i < 7; ++i)
    if (((s >> i) & 1) && x >= seg[i].X0 && x <= seg[i].X1 && y >= seg[i].Y0 && y <= seg[i].Y1) return true;
  return false;
}

}  // namespace

std::vector<uint8_t> MakeCountdownStrip(int digit) {
  std::vector<uint8_t> strip(StripWidth * StripHeight, 0);
  for (int cell = 0; cell < 6; ++cell)
    for (int y = 0; y < StripHeight; ++y)
      for (int x = 0; x < CellWidth; ++x) {
        if (InDigit(digit, x, y)) strip[y * StripWidth + cell * CellWidth + x] = 1;
      }
  return strip;
}

PaletteBlob MakeCountdownPalette() {
  PaletteBlob palette;
  SetEntry(palette, 1, {0, 63, 0});
  return palette;
}
