// PictureD: the credits, drawn in indices 0..23 of the grey-blue ramp (black to mid blue).
#include <algorithm>
#include <cmath>

#include "art_pictures.h"

namespace {

constexpr int Width = 200, Height = 75;
constexpr int Super = 4;
// The content box; everything outside stays black so the diagonal jitter leaves no trail.
constexpr int BoxLeft = 32, BoxRight = 189, BoxTop = 11, BoxBottom = 65;

struct CreditLine {
  const char* Role;
  const char* Handle;
};
constexpr CreditLine Credits[3] = {{"CODE", "TROXAN"}, {"ART", "MIRVO"}, {"MUSIC", "SKELDE"}};

// The ramp's brightest entry is a dark blue, only about 1.3:1 against black: every letter is drawn
// in it, solid, with no fill behind, in strokes three and four pixels wide, so the words read by
// their shapes alone. The plate behind the box is the ramp's first step, black to the eye; it only
// marks the box as the picture's own.
constexpr int Brightest = 23, Plate = 1;
constexpr int RoleCap = 11, HandleCap = 15;  // capital heights in pixels
constexpr int LinePitch = 20;             // baseline to baseline; three lines fill the box

}  // namespace

std::vector<uint8_t> MakePictureD() {
  FloatMap letters = MakeMap(Width * Super, Height * Super);
  // Roles in a narrow heavy face at the left, handles in the heavy block face at the right,
  // bottom-aligned on a shared baseline; each column scaled so its longest word fits.
  TextStyle role{"condensed", 9.0 * Super, RoleCap / 0.729 * Super, 0.0, 0.0, 1.5 * Super, 0.27};
  TextStyle handle{"block", 12.0 * Super, HandleCap / 0.729 * Super, 0.1, 0.0, 1.5 * Super, 0.25};
  double roleWidest = 0, handleWidest = 0;
  for (const CreditLine& c : Credits) {
    roleWidest = std::max(roleWidest, TextAdvance(c.Role, role));
    handleWidest = std::max(handleWidest, TextAdvance(c.Handle, handle));
  }
  role.SizeX *= 54.0 * Super / roleWidest;
  handle.SizeX *= 92.0 * Super / handleWidest;
  for (int i = 0; i < 3; ++i) {
    const double baseline = (BoxTop + HandleCap + i * LinePitch) * Super;  // the edge under the last row
    DrawText(letters, (BoxLeft + 1.0) * Super, baseline, Credits[i].Role, role);
    DrawText(letters, (BoxRight - 1.0) * Super - TextAdvance(Credits[i].Handle, handle), baseline,
             Credits[i].Handle, handle);
  }
  const FloatMap ink = Downsample(letters, Super);

  std::vector<uint8_t> out(Width * Height, 0);
  for (int y = BoxTop; y <= BoxBottom; ++y)
    for (int x = BoxLeft; x <= BoxRight; ++x)
      // Hard pixels: an edge tone between black and a dark blue would only thin the strokes.
      out[y * Width + x] = static_cast<uint8_t>(ink.Get(x, y) >= 0.45f ? Brightest : Plate);
  // Leaders from each role to its handle: a dot every fourth pixel on the baseline's row.
  for (int i = 0; i < 3; ++i) {
    const int y = BoxTop + HandleCap - 1 + i * LinePitch;
    int from = BoxLeft, to = BoxRight;
    for (int x = BoxLeft; x < BoxLeft + 64; ++x)
      for (int yy = y - RoleCap; yy <= y; ++yy)
        if (out[yy * Width + x] == Brightest) from = std::max(from, x);
    for (int x = BoxRight; x > BoxLeft + 64; --x)
      for (int yy = y - HandleCap; yy <= y; ++yy)
        if (out[yy * Width + x] == Brightest) to = x;
    for (int x = from + 4; x <= to - 4; x += 4) out[y * Width + x] = Brightest;
  }
  return out;
}

PaletteBlob GreyBlueRamp() {
  PaletteBlob palette;
  for (int i = 0; i < 256; ++i) SetEntry(palette, i, {float(i / 4), float(i / 4), float(i % 64)});
  return palette;
}
