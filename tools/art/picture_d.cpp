// PictureD: the credits panel, drawn in indices 0..23 of the grey-blue ramp (black to mid blue).
#include <algorithm>
#include <cmath>

#include "art_pictures.h"

namespace {

constexpr int Width = 200, Height = 75;
constexpr int Super = 4;
// The panel; everything outside stays black so the diagonal jitter leaves no trail.
constexpr int PanelLeft = 32, PanelRight = 189, PanelTop = 11, PanelBottom = 65;

struct CreditLine {
  const char* Role;
  const char* Handle;
};
constexpr CreditLine Credits[3] = {{"CODE", "TROXAN"}, {"GRAPHICS", "MIRVO"}, {"MUSIC", "SKELDE"}};

constexpr int Brightest = 23;

}  // namespace

std::vector<uint8_t> MakePictureD() {
  FloatMap level = MakeMap(Width, Height);  // in index units, 0..23

  // Panel body: a bevelled plate, dark at the bottom, with a bright rim top-left and a dim one bottom-right.
  for (int y = PanelTop; y <= PanelBottom; ++y)
    for (int x = PanelLeft; x <= PanelRight; ++x) {
      const double t = static_cast<double>(y - PanelTop) / (PanelBottom - PanelTop);
      // Nearly black, so the lettering at the ramp's brightest index stands out as far as it can.
      double v = 1.0 - t;
      const bool outer = x == PanelLeft || x == PanelRight || y == PanelTop || y == PanelBottom;
      const bool inner =
          x == PanelLeft + 1 || x == PanelRight - 1 || y == PanelTop + 1 || y == PanelBottom - 1;
      const bool lit = x <= PanelLeft + 1 || y <= PanelTop + 1;
      if (outer)
        v = lit ? 23 : 12;
      else if (inner)
        v = lit ? 15 : 7;
      // Rounded corners: cut the outermost corner pixel.
      const bool corner = (x == PanelLeft || x == PanelRight) && (y == PanelTop || y == PanelBottom);
      level.At(x, y) = corner ? 0.0f : static_cast<float>(v);
    }
  // A groove under the header strip.
  for (int x = PanelLeft + 4; x <= PanelRight - 4; ++x) {
    level.At(x, PanelTop + 9) = 1.0f;
    level.At(x, PanelTop + 10) = 13.0f;
  }

  // Lettering at 4x: a header, role labels in a light condensed face and handles in bold.
  FloatMap header = MakeMap(Width * Super, Height * Super);
  FloatMap roles = MakeMap(Width * Super, Height * Super);
  FloatMap handles = MakeMap(Width * Super, Height * Super);
  TextStyle headerStyle{"condensed", 8.5 * Super, 8.0 * Super, 0.0, 0.0, 2.2 * Super};
  const char* const title = "CREDITS";
  const double headerX = (Width * Super - TextAdvance(title, headerStyle)) / 2.0;
  DrawText(header, headerX, (PanelTop + 8) * Super, title, headerStyle);
  TextStyle roleStyle{"condensed", 7.5 * Super, 8.0 * Super, 0.0, 0.0, 0.9 * Super};
  TextStyle handleStyle{"block", 12.0 * Super, 12.0 * Super, 0.12, 0.0, 0.6 * Super};
  for (int i = 0; i < 3; ++i) {
    const double baseline = (PanelTop + 24.0 + i * 14.0) * Super;
    DrawText(roles, (PanelLeft + 8.0) * Super, baseline, Credits[i].Role, roleStyle);
    const double handleEnd = (PanelRight - 8.0) * Super;
    DrawText(handles, handleEnd - TextAdvance(Credits[i].Handle, handleStyle), baseline, Credits[i].Handle,
             handleStyle);
    // Dotted leader from the role to the handle.
    const int from = PanelLeft + 12 + static_cast<int>(TextAdvance(Credits[i].Role, roleStyle) / Super);
    const int to = static_cast<int>((handleEnd - TextAdvance(Credits[i].Handle, handleStyle)) / Super) - 4;
    const int y = static_cast<int>(baseline / Super) - 1;
    for (int x = from; x <= to; ++x)
      if ((x - from) % 3 == 0) level.At(x, y) = 13.0f;
  }
  const FloatMap headerLow = Downsample(header, Super);
  const FloatMap roleLow = Downsample(roles, Super);
  const FloatMap handleLow = Downsample(handles, Super);

  std::vector<uint8_t> out(Width * Height, 0);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      double v = level.At(x, y);
      if (x < PanelLeft || x > PanelRight || y < PanelTop || y > PanelBottom) v = 0;
      // Handles cast a one-pixel shadow to the lower right, then sit on top at full brightness.
      v *= 1.0 - 0.9 * handleLow.Get(x - 1, y - 1);
      v += (Brightest - v) * roleLow.Get(x, y);
      v += (Brightest - v) * headerLow.Get(x, y);
      v += (Brightest - v) * handleLow.Get(x, y);
      out[y * Width + x] = static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 0, Brightest));
    }
  return out;
}

PaletteBlob GreyBlueRamp() {
  PaletteBlob palette;
  for (int i = 0; i < 256; ++i) SetEntry(palette, i, {float(i / 4), float(i / 4), float(i % 64)});
  return palette;
}
