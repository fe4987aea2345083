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
  const FloatMap outside = DistanceToInk(letter, 0.5f);

  // Flames: tongues licking up from every letter's upper edges. The height above the ink below
  // sets the heat; stretched noise bends and cuts the tongues so that no two look alike.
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
      if (below >= 0) {
        const double rise = below - y;
        // Tongues every few pixels, their lengths swelling and shrinking along the word.
        const double wave = 0.5 + 0.5 * std::sin(sx * 0.62 + 4.0 * ValueNoise(sx * 0.15, 1.0, 23));
        const double reach = 3.0 + 13.0 * std::pow(wave, 1.5) * (0.55 + 0.9 * ValueNoise(sx * 0.08, 5.0, 31));
        flame = 215.0 * std::pow(Clamp(1.0 - rise / reach, 0.0, 1.0), 1.3);
        flame = std::max(flame, 170.0 * std::exp(-rise / 2.2));  // the glowing skin on the letters' tops
      }
      // The uppermost rows stay near black: they are what a lowered letter leaves behind.
      flame *= SmoothStep(0.0, 6.0, y);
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
