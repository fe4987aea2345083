// PictureA: the title word in white capitals, with a dark keyline so it still reads when black flashes white.
#include <algorithm>
#include <cmath>

#include "art_pictures.h"

namespace {

constexpr int Width = 320, Height = 130;
constexpr int Super = 4;  // supersampling factor of the working masks
const char* const Word = "KYNETIQ";

// Index plan: 0 background, 1..5 the keyline's outer edge tones, 6 the keyline, 7..22 keyline to white
// (22 = white). The word is only ever seen while colour 0 sweeps from white down to black, twice, so
// the edge tones step from the keyline towards a mid grey: a soft edge on grey, steps of a crisp
// outline on white, and at most a faint dark halo on black.
constexpr int EdgeFirst = 1, KeyLast = 6, InkFirst = 7, InkLast = 22;
constexpr int EdgeTones = KeyLast - EdgeFirst;
const Rgb KeyColour = {7, 7, 10};  // near black with a cold tint
const Rgb EdgeTarget = {34, 34, 38};  // what the lightest edge tone leans to: the sweep's middle

// 4 x 4 ordered-dither threshold in [0, 1).
double Bayer4(int x, int y) {
  static constexpr int Matrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return (Matrix[y & 3][x & 3] + 0.5) / 16.0;
}

}  // namespace

std::vector<uint8_t> MakePictureA() {
  // Ink mask at 4x: the word, slanted and condensed to span most of the screen, plus two thin rules.
  FloatMap ink = MakeMap(Width * Super, Height * Super);
  TextStyle style;
  style.FontFile = "condensed";
  style.SizeY = 88.0 * Super;
  style.SizeX = style.SizeY;
  style.Shear = 0.16;
  style.TrackingPx = 4.0 * Super;
  const double targetWidth = 284.0 * Super;
  style.SizeX = style.SizeY * targetWidth / TextAdvance(Word, style);
  const double capHeight = 0.729 * style.SizeY;  // capital height in ems
  const double baseline = (Height * Super + capHeight) / 2.0;
  const double x0 = (Width * Super - TextAdvance(Word, style)) / 2.0 - 6.0 * Super;
  DrawText(ink, x0, baseline, Word, style);

  // Rules above and below the word, thinning out towards their ends.
  // The lower rule clears the tail of the Q.
  const int ruleTop = static_cast<int>(std::lround(baseline - capHeight - 16.0 * Super));
  const int ruleBottom = static_cast<int>(std::lround(baseline + 18.0 * Super));
  for (int x = 0; x < ink.Width; ++x) {
    const double u = (x - ink.Width / 2.0) / (ink.Width * 0.44);
    const double strength = Clamp(1.0 - u * u, 0.0, 1.0);
    const int thick = static_cast<int>(std::lround(strength * 1.6 * Super));
    for (int t = 0; t < thick; ++t) {
      ink.At(x, ruleTop - t) = 1.0f;
      ink.At(x, ruleBottom + t) = 1.0f;
    }
  }

  // Keyline: 2.2 pixels around all ink.
  const FloatMap distance = DistanceToInk(ink, 0.5f);
  FloatMap key = MakeMap(ink.Width, ink.Height);
  for (size_t i = 0; i < key.Values.size(); ++i)
    key.Values[i] = (distance.Values[i] <= 2.2f * Super ? 1.0f : 0.0f) * (1.0f - ink.Values[i]);
  const FloatMap inkLow = Downsample(ink, Super);
  const FloatMap keyLow = Downsample(key, Super);

  std::vector<uint8_t> out(Width * Height, 0);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      const float a = inkLow.Get(x, y), b = keyLow.Get(x, y);
      int index = 0;
      if (a > 0.3f) {
        // Chrome: bright sky falling towards a hard horizon just under the middle of the letters,
        // then a darker ground rising back to near white at the baseline, ordered-dithered between
        // the ramp's sixteen steps.
        const double v = (y + 0.5 - (baseline - capHeight) / Super) / (capHeight / Super);
        const double horizon = 0.56;
        double shade = v < horizon ? InkLast - 6.0 * Clamp(v / horizon, 0, 1)
                                   : InkFirst + 5.0 + 9.5 * Clamp((v - horizon) / (1 - horizon), 0, 1);
        // A one-pixel glint line right on the horizon's lower edge.
        if (v >= horizon && v < horizon + 1.2 / (capHeight / Super)) shade = InkLast - 2;
        index = static_cast<int>(std::floor(shade + Bayer4(x, y)));
        index = std::clamp(index, InkFirst, InkLast);
        // Inner edge: the chrome fades into the keyline by its coverage, two or three steps deep.
        if (a < 0.95f) index = KeyLast + static_cast<int>(std::lround((index - KeyLast) * SmoothStep(0.3, 0.95, a)));
      } else if (a + b > 0.06f) {
        // The keyline's coverage picks one of the edge tones: the less of the pixel it covers, the
        // nearer the tone to the mid grey.
        const double cover = std::min(1.0, static_cast<double>(a + b));
        const int step = static_cast<int>(std::floor(cover * (EdgeTones + 1)));
        index = step > EdgeTones ? KeyLast : EdgeFirst + std::max(0, step - 1);
      }
      out[y * Width + x] = static_cast<uint8_t>(index);
    }

  PaletteBlob palette;
  SetRamp(palette, EdgeFirst, KeyLast, EdgeTarget, KeyColour);
  SetRamp(palette, InkFirst, InkLast, KeyColour, {63, 63, 63});
  Append(out, palette);
  return out;
}
