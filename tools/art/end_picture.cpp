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
constexpr int LetterTop = 9, LetterBottom = 38;

int StripFirst(int i) { return i == 0 ? 0 : Gaps[i - 1] + 1; }
int StripLast(int i) { return i == 5 ? Width - 1 : Gaps[i] - 1; }
bool IsGap(int x) { return std::find(std::begin(Gaps), std::end(Gaps), x) != std::end(Gaps); }

}  // namespace

PaletteBlob MakeEndPalette() {
  // The classic fire ramp: black, dark red, red, orange, yellow, white; the first entries stay near black.
  PaletteBlob palette;
  for (int i = 0; i < 256; ++i) {
    const double p = std::min(i, 253) / 253.0;
    const double r = Clamp(p / 0.38, 0, 1), g = Clamp((p - 0.30) / 0.45, 0, 1), b = Clamp((p - 0.74) / 0.26, 0, 1);
    SetEntry(palette, i, {float(63 * std::pow(r, 1.3)), float(63 * g * g), float(63 * b)});
  }
  return palette;
}

std::vector<uint8_t> MakeEndPicture() {
  // Letters at 4x, each squeezed into its strip with a pixel of air on both sides.
  FloatMap ink = MakeMap(Width * Super, Height * Super);
  for (int i = 0; i < 6; ++i) {
    TextStyle style;
    style.FontFile = "DejaVuSans-Bold.ttf";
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

  // Flames: the old cellular fire, fed by the letters and run until it settles into tongues.
  std::vector<double> heat(static_cast<size_t>(Width) * (Height + 2), 0.0), next = heat;
  auto at = [&](std::vector<double>& h, int x, int y) -> double& { return h[static_cast<size_t>(y) * Width + x]; };
  Rng rng(43);
  for (int step = 0; step < 90; ++step) {
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x)
        if (letter.Get(x, y) > 0.3f) at(heat, x, y) = 150.0 + 105.0 * rng.Unit();
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        if (IsGap(x)) {
          at(next, x, y) = 0;
          continue;
        }
        const double l = x > 0 && !IsGap(x - 1) ? at(heat, x - 1, y + 1) : 0.0;
        const double r = x + 1 < Width && !IsGap(x + 1) ? at(heat, x + 1, y + 1) : 0.0;
        const double sum = l + at(heat, x, y + 1) + r + at(heat, x, y + 2);
        at(next, x, y) = std::max(0.0, sum / 4.0 - 7.0 - 6.0 * rng.Unit());
      }
    heat.swap(next);
  }

  std::vector<uint8_t> out(Width * Height, 0);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      if (IsGap(x)) continue;
      // Flames fade out towards the top so the uppermost rows stay near black.
      double flame = at(heat, x, y) * 0.62 * SmoothStep(0.0, 7.0, y);
      // A charred rim separates every letter from its own flames.
      const float d = outside.Get(x, y);
      if (d > 0 && d < 1.6f) flame *= 0.25;
      // Letter bodies: white-hot at the foot, yellow at the top, with a little flicker.
      const double t = static_cast<double>(y - LetterTop) / (LetterBottom - LetterTop);
      const double body = 190.0 + 63.0 * t + 10.0 * (Fractal(x * 0.3, y * 0.3, 2, 7) - 0.5);
      const double a = letter.Get(x, y);
      const double v = flame * (1.0 - a) + body * a;
      out[y * Width + x] = static_cast<uint8_t>(std::lround(Clamp(v, 0.0, 253.0)));
    }
  Append(out, MakeEndPalette());
  return out;
}
