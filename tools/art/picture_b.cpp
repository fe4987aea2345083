// PictureB: the group's graffiti logo sprayed on a brick panel inside a bevelled cyan frame.
#include <algorithm>
#include <cmath>
#include <utility>

#include "art_pictures.h"

namespace {

constexpr int Width = 320, Height = 130;
constexpr int Super = 4;
const char* const Logo = "VRAXX";

// Per-letter attitude: the bounce and tilt that make block letters look sprayed by hand.
struct LetterPose {
  double RotateRad, RiseY, Scale;
};
constexpr LetterPose Poses[5] = {
    {0.10, 3, 1.04}, {-0.05, -4, 0.96}, {0.07, 2, 1.06}, {-0.08, -5, 0.97}, {0.05, 1, 1.02}};
// Paint drips under the letters: x position on the picture and length, in pixels.
struct Drip {
  double X, Length;
};
constexpr Drip Drips[6] = {{68, 9}, {109, 14}, {148, 7}, {183, 12}, {229, 10}, {262, 15}};
// Star glints sit on the lit upper corner of these letters (V, A and the last X).
constexpr int GlintLetters[3] = {0, 2, 4};

// The outline is drawn by hand, not traced: thin where the light from the upper left falls on it,
// twice as heavy on the shadow side, with the light inner line only along the lit edges.
constexpr double InnerLine = 1.4, LitLine = 2.2, ShadowShiftX = 1.8, ShadowShiftY = 1.4;
constexpr double OuterLine = LitLine + 2.3, Extrude = 6.0;
constexpr double Frame = 7.0;

// Field sampled in picture pixels from a supersampled map (nearest sub-pixel).
float Sample(const FloatMap& m, double u, double v) {
  return m.Get(static_cast<int>(std::floor(u * Super)), static_cast<int>(std::floor(v * Super)));
}

double Hash(int a, int b) {
  return ValueNoise(a * 1.0, b * 1.0, 4242);
}

Rgb Wall(double u, double v) {
  const double brickH = 11.0, brickW = 26.0;
  const int row = static_cast<int>(std::floor(v / brickH));
  const double shift = (row & 1) ? brickW / 2 : 0.0;
  const int col = static_cast<int>(std::floor((u + shift) / brickW));
  const double bu = u + shift - col * brickW, bv = v - row * brickH;
  const double grit = Fractal(u * 0.7, v * 0.7, 3, 11) - 0.5;
  if (bu < 1.6 || bv < 1.6) return {6.0f + float(grit * 3), 5.0f + float(grit * 3), 9.0f + float(grit * 3)};
  const double tone = 0.78 + 0.4 * Hash(row, col) + 0.5 * grit;
  Rgb c = {float(12 * tone), float(9 * tone), float(18 * tone)};
  if (bv < 2.6 || bu < 2.6) c = Mix(c, {22, 19, 30}, 0.45f);                // lit upper edge of each brick
  if (bv > brickH - 1.0 || bu > brickW - 1.0) c = Mix(c, {3, 2, 5}, 0.5f);  // and its shadowed lower edge
  return c;
}

Rgb FillColour(double v, double top, double bottom) {
  const double t = Clamp((v - top) / (bottom - top), 0.0, 1.0);
  const Rgb stops[4] = {{63, 62, 26}, {63, 36, 2}, {60, 6, 30}, {34, 0, 44}};
  const double s = t * 3.0;
  const int i = std::min(2, static_cast<int>(s));
  return Mix(stops[i], stops[i + 1], static_cast<float>(s - i));
}

}  // namespace

std::vector<uint8_t> MakePictureB() {
  // Letter shapes at 4x, each on its own map: every letter gets its own outline, laid over its left
  // neighbour's, so overlapping letters stay apart instead of fusing into one shape.
  std::vector<FloatMap> letters(5, MakeMap(Width * Super, Height * Super));
  FloatMap ink = MakeMap(Width * Super, Height * Super);
  TextStyle style;
  style.FontFile = "brush";
  style.SizeY = 100.0 * Super;
  style.SizeX = 60.0 * Super;
  style.Shear = 0.22;
  style.TrackingPx = 1.5 * Super;
  style.Weight = 0.21;  // a little lighter than the face, so the R and the A keep open counters
  const double baseline = 96.0 * Super;
  double pen = (Width * Super - TextAdvance(Logo, style)) / 2.0 - 10.0 * Super;
  for (int i = 0; i < 5; ++i) {
    TextStyle s = style;
    s.SizeX *= Poses[i].Scale;
    s.SizeY *= Poses[i].Scale;
    s.RotateRad = Poses[i].RotateRad;
    const std::string one(1, Logo[i]);
    DrawText(letters[i], pen, baseline - Poses[i].RiseY * Super, one, s);
    MaxInto(ink, letters[i], 0, 0);
    pen += TextAdvance(one, s);
  }
  // Drips hang from the lowest ink in their column and end in a round drop.
  for (const Drip& d : Drips) {
    const int cx = static_cast<int>(d.X * Super);
    int bottom = -1;
    for (int y = ink.Height - 1; y >= 0 && bottom < 0; --y)
      if (ink.Get(cx, y) > 0.5f) bottom = y;
    if (bottom < 0) continue;
    int owner = 4;  // the drip belongs to the topmost letter at its root
    while (owner > 0 && letters[owner].Get(cx, bottom) <= 0.5f) --owner;
    const double len = d.Length * Super, halfW = 1.9 * Super, drop = 2.7 * Super;
    for (int y = bottom - 2 * Super; y < bottom + len + drop; ++y)
      for (int x = static_cast<int>(cx - drop); x <= cx + drop; ++x) {
        const double dy = y - (bottom + len);
        const bool stem = y <= bottom + len && std::fabs(x - cx) <= halfW;
        const bool blob = (x - cx) * (x - cx) + dy * dy <= drop * drop;
        if ((stem || blob) && x >= 0 && y < ink.Height) ink.At(x, y) = letters[owner].At(x, y) = 1.0f;
      }
  }
  // The artist's signature, small, in the lower right corner of the wall.
  FloatMap signature = MakeMap(ink.Width, ink.Height);
  const TextStyle signStyle{"hairline", 8.5 * Super, 9.5 * Super, 0.1, -0.06, 0.2 * Super};
  DrawText(signature, (Width - 14.0 - TextAdvance("mirvo", signStyle) / Super) * Super,
           (Height - 11.0) * Super, "mirvo", signStyle);
  const FloatMap outside = DistanceToInk(ink, 0.5f);
  std::vector<FloatMap> letterOutside, letterInside;
  for (const FloatMap& letter : letters) {
    letterOutside.push_back(DistanceToInk(letter, 0.5f));
    FloatMap inverse = MakeMap(letter.Width, letter.Height);
    for (size_t i = 0; i < letter.Values.size(); ++i) inverse.Values[i] = 1.0f - letter.Values[i];
    letterInside.push_back(DistanceToInk(inverse, 0.5f));
  }

  double logoTop = 1e9, logoBottom = 0;
  for (int y = 0; y < ink.Height; ++y)
    for (int x = 0; x < ink.Width; x += 4)
      if (ink.Get(x, y) > 0.5f) {
        logoTop = std::min(logoTop, y / double(Super));
        logoBottom = std::max(logoBottom, y / double(Super));
      }

  // Each glint on its letter's highest ink, a little inside the lit edge.
  std::vector<std::pair<double, double>> glints;
  for (int i : GlintLetters) {
    const FloatMap& letter = letters[i];
    bool found = false;
    for (int y = 0; y < letter.Height && !found; ++y)
      for (int x = 0; x < letter.Width && !found; ++x)
        if (letter.Get(x, y) > 0.5f) {
          glints.push_back({x / double(Super) + 3.0, y / double(Super) + 2.5});
          found = true;
        }
  }

  auto outline = [&](double u, double v) { return Sample(outside, u, v) / Super; };
  std::vector<Rgb> hi(static_cast<size_t>(ink.Width) * ink.Height);
  for (int y = 0; y < ink.Height; ++y)
    for (int x = 0; x < ink.Width; ++x) {
      const double u = (x + 0.5) / Super, v = (y + 0.5) / Super;
      Rgb c = Wall(u, v);
      const double d = outside.Get(x, y) / Super;
      // Overspray: a faint cyan haze around the piece, and its soft cast shadow.
      c = Mix(c, {10, 30, 36}, static_cast<float>(0.35 * std::exp(-d / 9.0)));
      const double shadow = SmoothStep(OuterLine + 5.0, OuterLine, outline(u - 8, v - 6));
      c = Mix(c, {1, 0, 3}, static_cast<float>(0.7 * shadow));
      // Extruded side: the outlined letters pushed back towards the lower right.
      for (double e = Extrude; e >= 1.0; e -= 0.5)
        if (outline(u - e, v - e * 0.75) <= OuterLine) {
          const float t = static_cast<float>(e / Extrude);
          c = Mix({30, 6, 40}, {9, 0, 18}, t);
          break;
        }
      // The topmost letter whose outline reaches this pixel paints it.
      int top = -1;
      double dl = 0;
      for (int i = 4; i >= 0 && top < 0; --i) {
        const double own = letterOutside[i].Get(x, y) / Super;
        const double shifted = Sample(letterOutside[i], u - ShadowShiftX, v - ShadowShiftY) / Super;
        if (own <= LitLine || shifted <= LitLine) {
          top = i;
          dl = own;
        }
      }
      const FloatMap* own = top >= 0 ? &letters[top] : nullptr;
      const bool litSide = own && Sample(*own, u + 1.6, v + 1.6) > 0.5f;
      if (top >= 0 && dl > 0 && !(dl <= InnerLine && litSide))
        c = {3, 1, 6};
      else if (top >= 0 && dl > 0)
        c = {58, 63, 63};
      else if (top >= 0) {
        Rgb f = FillColour(v, logoTop, logoBottom);
        // Sprayed texture: mottled fill, a highlight along the upper left edges, shade along the lower right.
        f = Mix(f, {63, 63, 63},
                static_cast<float>(0.25 * SmoothStep(0.62, 0.85, Fractal(u * 0.35, v * 0.35, 3, 5))));
        const double inner = letterInside[top].Get(x, y) / Super;
        if (Sample(*own, u - 2.5, v - 2.5) < 0.5f && inner < 3.0)
          f = Mix(f, {63, 63, 56}, 0.55f);
        else if (Sample(*own, u + 2.5, v + 2.5) < 0.5f && inner < 3.0)
          f = Mix(f, {20, 0, 28}, 0.45f);
        // A glossy band across the upper third.
        const double band = std::fabs(v - (logoTop + (logoBottom - logoTop) * 0.3) + (u - 160) * 0.08);
        if (band < 1.6) f = Mix(f, {63, 63, 63}, 0.5f);
        c = f;
      }
      c = Mix(c, {44, 60, 62}, signature.Get(x, y) * 0.85f);
      for (const auto& g : glints) {
        const double gx = std::fabs(u - g.first), gy = std::fabs(v - g.second);
        const double star = std::max(std::max(0.0, 1.0 - gx / 7.0) * (gy < 0.6 ? 1.0 : 0.0),
                                     std::max(0.0, 1.0 - gy / 7.0) * (gx < 0.6 ? 1.0 : 0.0));
        const double core = std::max(0.0, 1.0 - std::hypot(gx, gy) / 2.2);
        c = Mix(c, {63, 63, 63}, static_cast<float>(std::min(1.0, star + core)));
      }
      // Vignette: the panel is lit from the middle.
      const double vx = (u - Width / 2.0) / (Width / 2.0), vy = (v - Height / 2.0) / (Height / 2.0);
      const float lit = static_cast<float>(1.0 - 0.35 * (vx * vx * 0.6 + vy * vy * 0.4));
      c = {c.R * lit, c.G * lit, c.B * lit};

      // Frame: bevelled cyan metal, bright where it faces the upper left, with a groove inside.
      const double edge = std::min(std::min(u, v), std::min(Width - u, Height - v));
      if (edge < Frame) {
        const bool upperLeft = std::min(u, v) <= std::min(Width - u, Height - v);
        const Rgb base = {0, 46, 54}, light = {34, 63, 63}, dark = {0, 22, 30};
        if (edge < 1.0)
          c = dark;
        else if (edge < 2.0)
          c = upperLeft ? light : Mix(base, dark, 0.5f);
        else if (edge < 5.0)
          c = Mix(upperLeft ? Mix(base, light, 0.35f) : base, dark, static_cast<float>((edge - 2.0) / 6.0));
        else if (edge < 6.0)
          c = upperLeft ? dark : light;
        else
          c = {0, 6, 9};
        // Rivets at the corners.
        for (const double rx : {3.5, Width - 3.5})
          for (const double ry : {3.5, Height - 3.5}) {
            const double r = std::hypot(u - rx, v - ry);
            if (r < 2.4)
              c = Mix({10, 40, 46}, {56, 63, 63},
                      static_cast<float>(Clamp(1.0 - std::hypot(u - rx + 0.8, v - ry + 0.8) / 2.0, 0, 1)));
          }
      }
      hi[static_cast<size_t>(y) * ink.Width + x] = c;
    }

  std::vector<Rgb> low(static_cast<size_t>(Width) * Height);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      Rgb sum;
      for (int sy = 0; sy < Super; ++sy)
        for (int sx = 0; sx < Super; ++sx) {
          const Rgb& p = hi[static_cast<size_t>(y * Super + sy) * ink.Width + x * Super + sx];
          sum = {sum.R + p.R, sum.G + p.G, sum.B + p.B};
        }
      const float n = Super * Super;
      low[static_cast<size_t>(y) * Width + x] = {sum.R / n, sum.G / n, sum.B / n};
    }
  // A designed palette: a ramp of 12 to 64 steps for every hue the panel uses (the fill runs through
  // four), fine enough that every pixel takes its nearest entry without dithering.
  PaletteBlob palette;
  int count = 1;  // entry 0 stays black
  auto ramp = [&](std::initializer_list<Rgb> stops, int steps) {
    const std::vector<Rgb> s(stops);
    for (int k = 0; k < steps; ++k) {
      const double t = static_cast<double>(k) / (steps - 1) * (s.size() - 1);
      const int i = std::min(static_cast<int>(s.size()) - 2, static_cast<int>(t));
      SetEntry(palette, count++, Mix(s[i], s[i + 1], static_cast<float>(t - i)));
    }
  };
  ramp({{1, 1, 3}, {14, 11, 21}, {28, 25, 38}}, 16);   // bricks, mortar and shadow
  ramp({{3, 9, 12}, {14, 30, 36}, {30, 48, 54}}, 16);  // overspray haze over the wall
  ramp({{5, 0, 11}, {20, 3, 30}, {36, 9, 46}}, 16);    // extruded sides
  ramp({{22, 0, 30}, {34, 0, 44}, {60, 6, 30}, {63, 36, 2}, {63, 62, 26}}, 64);  // the fill
  ramp({{14, 0, 20}, {40, 4, 22}, {44, 24, 2}, {44, 43, 18}}, 24);  // the fill where the panel is dim
  ramp({{40, 24, 30}, {52, 52, 50}, {63, 63, 63}}, 12);             // highlights, glints, the inner line
  ramp({{0, 5, 8}, {0, 22, 30}, {0, 46, 54}, {34, 63, 63}}, 16);    // the cyan frame
  std::vector<uint8_t> out(static_cast<size_t>(Width) * Height);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      const Rgb c = low[static_cast<size_t>(y) * Width + x];
      const Rgb want = c;
      int best = 0;
      float bestDistance = 1e30f;
      for (int i = 0; i < count; ++i) {
        const Rgb e = GetEntry(palette, i);
        const float dr = e.R - want.R, dg = e.G - want.G, db = e.B - want.B;
        const float distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
          bestDistance = distance;
          best = i;
        }
      }
      out[static_cast<size_t>(y) * Width + x] = static_cast<uint8_t>(best);
    }
  Append(out, palette);
  return out;
}
