// PictureC: four tall cream glyphs with speed stripes and a dark extruded side, three colours only.
#include <algorithm>
#include <cmath>

#include "art_pictures.h"

namespace {

constexpr int Width = 200, Height = 64;
constexpr int Super = 4;
const char* const Glyphs = "AXON";

constexpr int GlyphTop = 4, GlyphBottom = 55;  // rows of the letters' ink; the extrusion reaches row 58
constexpr int Depth = 3;                       // extrusion towards the lower right, in pixels

}  // namespace

std::vector<uint8_t> MakePictureC() {
  FloatMap ink = MakeMap(Width * Super, Height * Super);
  TextStyle style;
  style.FontFile = "block";
  style.Shear = 0.0;
  const double cellWidth = 46.0;
  for (int i = 0; i < 4; ++i) {
    // Each glyph is stretched to fill the same box: tall letters, all equal, like a logotype.
    style.SizeY = 72.0 * Super;
    style.SizeX = 56.0 * Super;
    FloatMap g = GlyphInk(Glyphs[i], style);
    const double boxW = (cellWidth - 6.0) * Super,
                 boxH = (GlyphBottom - GlyphTop + 1) * static_cast<double>(Super);
    const double sx = boxW / g.Width, sy = boxH / g.Height;
    style.SizeX *= sx;
    style.SizeY *= sy;
    g = GlyphInk(Glyphs[i], style);
    const int left = static_cast<int>(std::lround((5.0 + i * cellWidth) * Super + (boxW - g.Width) / 2.0));
    MaxInto(ink, g, left, GlyphTop * Super);
  }
  const FloatMap face = Downsample(ink, Super);
  // Stripes cut the upper part of every glyph; they widen towards the top, like a motion trail.
  auto striped = [&](int x, int y) {
    if (face.Get(x, y) < 0.5f) return false;
    const int fromTop = y - GlyphTop;
    const int band = fromTop / 5, phase = fromTop % 5;
    const int cut = band < 4 ? 3 - band : 0;  // 3, 2, 1, 0 blank rows in the top four bands
    return phase >= cut;
  };

  std::vector<uint8_t> out(Width * Height, 0);
  for (int y = 0; y < Height - 2; ++y)
    for (int x = 0; x < Width; ++x) {
      if (striped(x, y)) {
        out[y * Width + x] = 1;
        continue;
      }
      // The light comes from the upper left: a stripe's cut is in the shade of the band above it for
      // one pixel, the rest of the cut stays open (black); outside the letters the solid side walls
      // fall to the lower right.
      if (face.Get(x, y) >= 0.5f) {
        if (striped(x - 1, y - 1) || striped(x, y - 1)) out[y * Width + x] = 2;
        continue;
      }
      for (int d = 1; d <= Depth; ++d)
        if (face.Get(x - d, y - d) >= 0.5f) {
          out[y * Width + x] = 2;
          break;
        }
    }
  return out;
}

PaletteBlob MakePictureCPalette() {
  PaletteBlob palette;
  SetEntry(palette, 1, {62, 57, 44});  // cream
  SetEntry(palette, 2, {27, 20, 12});  // the same cream in shadow
  return palette;
}
