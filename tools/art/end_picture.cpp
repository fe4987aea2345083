// EndPicture: the closing word in burning letters; six letters, each confined to its own strip.
#include <algorithm>
#include <cmath>

#include "art_pictures.h"

namespace {

constexpr int Width = 160, Height = 43;
constexpr int Super = 4;
const char* const Word = "FYNALE";
// Boundary columns between the letter strips: kept at background so the letters part cleanly
// when the middle ones are lowered.
constexpr int Gaps[5] = {30, 52, 78, 105, 126};
constexpr int LetterTop = 12, LetterBottom = 40;

int StripFirst(int i) {
  return i == 0 ? 0 : Gaps[i - 1] + 1;
}
int StripLast(int i) {
  return i == 5 ? Width - 1 : Gaps[i] - 1;
}
int StripOf(int x) {
  int i = 0;
  while (i < 5 && x > Gaps[i]) ++i;
  return i;
}
bool IsGap(int x) {
  return std::find(std::begin(Gaps), std::end(Gaps), x) != std::end(Gaps);
}

}  // namespace

PaletteBlob MakeEndPalette() {
  // The classic fire ramp: black, dark red, red, orange, yellow, white; the first entries stay near black.
  PaletteBlob palette;
  for (int i = 0; i < 256; ++i) {
    const double p = std::min(i, 253) / 253.0;
    const double r = Clamp(p / 0.38, 0, 1), g = Clamp((p - 0.30) / 0.45, 0, 1),
                 b = Clamp((p - 0.74) / 0.26, 0, 1);
    SetEntry(palette, i, {float(63 * std::pow(r, 1.3)), float(63 * g * g), float(63 * b)});
  }
  return palette;
}

std::vector<uint8_t> MakeEndPicture() {
  // Letters at 4x, each squeezed into its strip with a pixel of air on both sides.
  FloatMap ink = MakeMap(Width * Super, Height * Super);
  for (int i = 0; i < 6; ++i) {
    TextStyle style;
    style.FontFile = "block";
    style.SizeY = 42.0 * Super;
    style.SizeX = 42.0 * Super;
    style.Weight = 0.2;  // lighter than the face: the A's and E's holes open up instead of closing to slots
    FloatMap g = GlyphInk(Word[i], style);
    const double boxW = (StripLast(i) - StripFirst(i) - 2) * static_cast<double>(Super);
    const double boxH = (LetterBottom - LetterTop + 1) * static_cast<double>(Super);
    style.SizeY *= boxH / g.Height;
    style.SizeX *= std::min(boxW / g.Width, 1.15 * boxH / g.Height);
    g = GlyphInk(Word[i], style);
    const double centre = (StripFirst(i) + StripLast(i) + 1) / 2.0 * Super;
    MaxInto(ink, g, static_cast<int>(std::lround(centre - g.Width / 2.0)), LetterTop * Super);
  }
  const FloatMap letter = Downsample(ink, Super);
  // Each strip's letter spans these columns.
  int inkLeft[6], inkRight[6];
  for (int i = 0; i < 6; ++i) {
    inkLeft[i] = StripLast(i);
    inkRight[i] = StripFirst(i);
    for (int x = StripFirst(i); x <= StripLast(i); ++x)
      for (int y = LetterTop; y <= LetterBottom; ++y)
        if (letter.Get(x, y) > 0.5f) {
          inkLeft[i] = std::min(inkLeft[i], x);
          inkRight[i] = std::max(inkRight[i], x);
        }
  }
  const FloatMap outside = DistanceToInk(letter, 0.5f);

  // Flames: tongues licking up from every letter's upper edges. The height above the ink below
  // sets the heat; stretched noise bends and cuts the tongues so that no two look alike. Inside the
  // letters' band the holes and notches (the A's counter, the Y's fork, the N's triangles) keep only
  // a thin glow along the ink, so every letter keeps its shape.
  std::vector<uint8_t> out(Width * Height, 0);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      if (IsGap(x)) continue;
      const double warp =
          3.0 * (Fractal(x * 0.21, y * 0.17, 3, 19) - 0.5) * SmoothStep(0, 10, LetterTop + 4 - y);
      const int sx = std::clamp(static_cast<int>(std::lround(x + warp)), 0, Width - 1);
      int below = -1;
      for (int yy = y; yy < Height && below < 0; ++yy)
        if (letter.Get(sx, yy) > 0.5f && !IsGap(sx)) below = yy;
      double flame = 0;
      const int strip = StripOf(x);
      if (y < LetterTop && x >= inkLeft[strip] - 1 && x <= inkRight[strip] + 1) {
        // Above the cap line the whole letter burns: a bed of fire along its width, and tongues whose
        // lengths swell and shrink and split as the noise bends them.
        const double rise = LetterTop - y;
        const double edge = SmoothStep(inkLeft[strip] - 1.5, inkLeft[strip] + 2.5, x) *
                            SmoothStep(inkRight[strip] + 1.5, inkRight[strip] - 2.5, x);
        const double tongues = 0.5 + 0.5 * std::sin(sx * 0.9 + 7.0 * ValueNoise(sx * 0.27, 1.0, 23));
        const double split = Fractal(sx * 0.45, y * 0.3, 2, 37);
        const double reach = (6.0 + 11.0 * (0.3 + 0.7 * tongues) * (0.5 + ValueNoise(sx * 0.09, 5.0, 31)) +
                              6.0 * (split - 0.5)) * edge;
        if (reach > 0) flame = 250.0 * std::pow(Clamp(1.0 - rise / reach, 0.0, 1.0), 0.6);
        flame = std::max(flame, 215.0 * edge * std::exp(-rise / 3.0));
      } else if (below >= 0) {
        flame = 150.0 * std::exp(-(below - y) / 1.2);  // inside the band: only the glowing skin
      }
      // The uppermost rows stay near black: they are what a lowered letter leaves behind.
      flame *= SmoothStep(-1.0, 4.0, y) * (y == 0 ? 0.1 : 1.0);
      // A charred rim separates every letter from its own flames.
      const float d = outside.Get(x, y);
      if (d > 0 && d < 1.5f) flame = std::min(flame, 34.0);
      // Letter bodies: white-hot at the foot, yellow at the top, with a little flicker.
      const double t = static_cast<double>(y - LetterTop) / (LetterBottom - LetterTop);
      const double body = 140.0 + 113.0 * t + 12.0 * (Fractal(x * 0.3, y * 0.3, 2, 7) - 0.5);
      const double a = letter.Get(x, y);
      const double v = flame * (1.0 - a) + body * a;
      out[y * Width + x] = static_cast<uint8_t>(std::lround(Clamp(v, 0.0, 253.0)));
    }
  Append(out, MakeEndPalette());
  return out;
}
