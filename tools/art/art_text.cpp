// Lettering from our own letterforms: every capital is a skeleton of straight strokes in a unit box,
// drawn with a face's stroke weight, width and corner treatment. No font files are read.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "art_common.h"

namespace {

// Capital height in ems, as the layouts place baselines and cap lines with it.
constexpr double CapHeightEm = 0.729;
constexpr double SideBearingEm = 0.06;
// Lower-case letters are drawn as small capitals of this height.
constexpr double SmallCapScale = 0.72;

struct Face {
  const char* Name;
  double Weight;  // stroke width / cap height
  double Width;   // box width of a standard letter / cap height
  bool Round;     // round stroke ends and joins (brush), else square ends clipped to the box
};
constexpr Face Faces[] = {
    {"block", 0.25, 0.78, false},     // heavy, square, chamfered: logotypes and the end word
    {"condensed", 0.2, 0.56, false},  // narrow and sturdy: the chrome word, the credits
    {"brush", 0.25, 0.8, true},       // fat round strokes: the graffiti
    {"hairline", 0.13, 0.62, false},  // light: small signatures
};

struct Stroke {
  double X0, Y0, X1, Y1;
  // A square end is carried past the end point by half the weight; where the stroke turns into
  // another at a chamfered corner that would stick out as a notch, so the end stays flush and the
  // joint is filled round instead.
  bool SquareStart = true, SquareEnd = true;
};
struct Glyph {
  char C;
  double Width;         // in standard letter widths
  const char* Strokes;  // "x0 y0 x1 y1, ..." in the unit box, y down
};

// Chamfered corners everywhere (0.22 of the box), the look of a squared techno logotype.
constexpr Glyph Glyphs[] = {
    {'A', 1.0, "0 1 0 .22, 0 .22 .22 0, .22 0 .78 0, .78 0 1 .22, 1 .22 1 1, 0 .56 1 .56"},
    {'B', 1.0,
     "0 0 0 1, 0 0 .8 0, .8 0 1 .2, 1 .2 1 .3, 1 .3 .8 .5, 0 .5 .8 .5, .8 .5 1 .7, 1 .7 1 .8, "
     "1 .8 .8 1, .8 1 0 1"},
    {'C', 1.0, "1 0 .22 0, .22 0 0 .22, 0 .22 0 .78, 0 .78 .22 1, .22 1 1 1"},
    {'D', 1.0, "0 0 0 1, 0 0 .78 0, .78 0 1 .22, 1 .22 1 .78, 1 .78 .78 1, .78 1 0 1"},
    {'E', 0.9, "0 0 0 1, 0 0 1 0, 0 .5 .8 .5, 0 1 1 1"},
    {'F', 0.9, "0 0 0 1, 0 0 1 0, 0 .5 .8 .5"},
    {'G', 1.0, "1 0 .22 0, .22 0 0 .22, 0 .22 0 .78, 0 .78 .22 1, .22 1 1 1, 1 1 1 .55, 1 .55 .55 .55"},
    {'H', 1.0, "0 0 0 1, 1 0 1 1, 0 .5 1 .5"},
    {'I', 0.0, "0 0 0 1"},
    {'J', 0.9, "1 0 1 .78, 1 .78 .78 1, .78 1 0 1, 0 1 0 .7"},
    {'K', 1.0, "0 0 0 1, 0 .52 .4 .52, .4 .52 1 0, .4 .52 1 1"},
    {'L', 0.85, "0 0 0 1, 0 1 1 1"},
    {'M', 1.3, "0 1 0 0, 0 0 .5 .45, .5 .45 1 0, 1 0 1 1, .5 .45 .5 .62"},
    {'N', 1.05, "0 1 0 0, 0 0 1 1, 1 1 1 0"},
    {'O', 1.0,
     ".22 0 .78 0, .78 0 1 .22, 1 .22 1 .78, 1 .78 .78 1, .78 1 .22 1, .22 1 0 .78, 0 .78 0 .22, "
     "0 .22 .22 0"},
    {'P', 1.0, "0 1 0 0, 0 0 .8 0, .8 0 1 .2, 1 .2 1 .38, 1 .38 .8 .56, .8 .56 0 .56"},
    {'Q', 1.0,
     ".22 0 .78 0, .78 0 1 .22, 1 .22 1 .78, 1 .78 .78 1, .78 1 .22 1, .22 1 0 .78, 0 .78 0 .22, "
     "0 .22 .22 0, .94 .94 1.1 1.16"},
    {'R', 1.0, "0 1 0 0, 0 0 .8 0, .8 0 1 .2, 1 .2 1 .38, 1 .38 .8 .56, .8 .56 0 .56, .5 .56 1 1"},
    {'S', 1.0,
     "1 0 .2 0, .2 0 0 .2, 0 .2 0 .32, 0 .32 .2 .5, .2 .5 .8 .5, .8 .5 1 .68, 1 .68 1 .8, "
     "1 .8 .8 1, .8 1 0 1"},
    {'T', 1.0, "0 0 1 0, .5 0 .5 1"},
    {'U', 1.0, "0 0 0 .78, 0 .78 .22 1, .22 1 .78 1, .78 1 1 .78, 1 .78 1 0"},
    {'V', 1.05, "0 0 .5 1, .5 1 1 0"},
    {'W', 1.35, "0 0 .22 1, .22 1 .5 .45, .5 .45 .78 1, .78 1 1 0"},
    {'X', 1.0, "0 0 1 1, 1 0 0 1"},
    {'Y', 1.0, "0 0 .5 .5, 1 0 .5 .5, .5 .5 .5 1"},
    {'Z', 1.0, "0 0 1 0, 1 0 0 1, 0 1 1 1"},
};

struct Shape {
  double Width = 0;  // box width in pixels at the style's size
  double Height = 0;
  double Pen = 0;               // pixels between strokes' outer edges and the box
  std::vector<Stroke> Strokes;  // in pixels, y down from the cap line
  bool Round = false;
  double Extra = 0;    // how far a tail (the Q's, its last stroke) may leave the box
  size_t Tail = 1000;  // index of the first stroke allowed out of the box
};

const Face& FindFace(const std::string& name) {
  for (const Face& f : Faces)
    if (name == f.Name) return f;
  std::fprintf(stderr, "no letter face named '%s'\n", name.c_str());
  std::exit(1);
}

const Glyph* FindGlyph(char c) {
  const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  for (const Glyph& g : Glyphs)
    if (g.C == upper) return &g;
  return nullptr;
}

double Em(const TextStyle& style) {
  return style.SizeY;
}

// The glyph's strokes in pixels, before slant and rotation; the box's top is the cap line.
Shape MakeShape(char c, const TextStyle& style) {
  const Face& face = FindFace(style.FontFile);
  Shape shape;
  const double squeeze = style.SizeX / style.SizeY;
  double capH = CapHeightEm * Em(style);
  const bool small = c >= 'a' && c <= 'z';
  const double drop = small ? capH * (1.0 - SmallCapScale) : 0.0;
  if (small) capH *= SmallCapScale;
  const Glyph* g = FindGlyph(c);
  const double weight = (style.Weight > 0 ? style.Weight : face.Weight) * capH;
  shape.Round = face.Round;
  shape.Height = capH + drop;
  if (!g) {  // space and anything without a drawing: an empty box
    shape.Width = 0.5 * face.Width * capH * squeeze;
    return shape;
  }
  const double inner = g->Width * face.Width * capH * squeeze;
  shape.Width = inner + weight * squeeze;
  shape.Extra = g->C == 'Q' ? 0.2 * capH : 0.0;
  if (g->C == 'Q') shape.Tail = 8;
  const double spanX = inner, spanY = capH - weight;
  const char* p = g->Strokes;
  while (*p) {
    double v[4];
    for (double& value : v) {
      char* end = nullptr;
      value = std::strtod(p, &end);
      p = end;
    }
    shape.Strokes.push_back({weight * squeeze / 2 + v[0] * spanX, drop + weight / 2 + v[1] * spanY,
                             weight * squeeze / 2 + v[2] * spanX, drop + weight / 2 + v[3] * spanY});
    while (*p == ',' || *p == ' ') ++p;
  }
  // Mark the ends where another stroke turns off at an obtuse angle (a chamfered corner); acute
  // joints (the N's corners, the V's point) keep their square ends, clipped to the box as before.
  auto obtuse = [](double px, double py, double ax, double ay, double bx, double by) {
    // ax, ay and bx, by: the far ends of two strokes leaving the point px, py.
    const double ux = ax - px, uy = ay - py, vx = bx - px, vy = by - py;
    const double lu = std::sqrt(ux * ux + uy * uy), lv = std::sqrt(vx * vx + vy * vy);
    if (lu == 0 || lv == 0) return false;
    const double cosine = (ux * vx + uy * vy) / (lu * lv);
    return cosine < -0.05 && cosine > -0.95;
  };
  auto same = [](double x0, double y0, double x1, double y1) {
    return std::fabs(x0 - x1) < 1e-6 && std::fabs(y0 - y1) < 1e-6;
  };
  for (size_t i = 0; i < shape.Strokes.size(); ++i)
    for (size_t j = 0; j < shape.Strokes.size(); ++j) {
      if (i == j) continue;
      Stroke& a = shape.Strokes[i];
      const Stroke& b = shape.Strokes[j];
      for (int end = 0; end < 2; ++end) {
        const double px = end ? a.X1 : a.X0, py = end ? a.Y1 : a.Y0;
        const double ax = end ? a.X0 : a.X1, ay = end ? a.Y0 : a.Y1;
        double bx = 0, by = 0;
        if (same(px, py, b.X0, b.Y0)) {
          bx = b.X1;
          by = b.Y1;
        } else if (same(px, py, b.X1, b.Y1)) {
          bx = b.X0;
          by = b.Y0;
        } else {
          continue;
        }
        if (obtuse(px, py, ax, ay, bx, by)) (end ? a.SquareEnd : a.SquareStart) = false;
      }
    }
  shape.Pen = weight / 2;
  return shape;
}

// Is (x, y), in the shape's box coordinates, inside ink? Strokes are rectangles of the face's
// weight with square ends (clipped to the box) or capsules for a round face.
bool Inside(const Shape& s, double x, double y, double squeeze) {
  if (!s.Round && (x < 0 || y < 0 || x > s.Width + s.Extra || y > s.Height + s.Extra)) return false;
  const bool inBox = x <= s.Width && y <= s.Height;
  const double half = s.Pen;
  for (size_t i = 0; i < s.Strokes.size(); ++i) {
    const Stroke& k = s.Strokes[i];
    if (!s.Round && !inBox && i < s.Tail) continue;
    // Work in a space where the stroke's width is the same both ways.
    const double ax = k.X0 / squeeze, bx = k.X1 / squeeze, px = x / squeeze;
    const double dx = bx - ax, dy = k.Y1 - k.Y0;
    const double length = std::sqrt(dx * dx + dy * dy);
    const double ux = length > 0 ? dx / length : 1.0, uy = length > 0 ? dy / length : 0.0;
    const double rx = px - ax, ry = y - k.Y0;
    const double along = rx * ux + ry * uy, across = -rx * uy + ry * ux;
    if (s.Round) {
      const double t = std::clamp(along, 0.0, length);
      const double ex = rx - t * ux, ey = ry - t * uy;
      if (ex * ex + ey * ey <= half * half) return true;
    } else {
      const double from = k.SquareStart ? -half : 0.0, to = k.SquareEnd ? length + half : length;
      if (along >= from && along <= to && std::fabs(across) <= half) return true;
      const double ex = rx - length * ux, ey = ry - length * uy;
      if (!k.SquareStart && rx * rx + ry * ry <= half * half) return true;
      if (!k.SquareEnd && ex * ex + ey * ey <= half * half) return true;
    }
  }
  return false;
}

double Advance(char c, const TextStyle& style) {
  const Shape s = MakeShape(c, style);
  return s.Width + 2 * SideBearingEm * style.SizeX + style.TrackingPx;
}

// Coverage of one pixel of a glyph, from a 3 x 3 grid of samples, with the glyph's box placed so its
// bottom-left corner is at (originX, baselineY) and slanted and rotated about that point.
template <typename Put>
void Raster(const Shape& shape, const TextStyle& style, double originX, double baselineY, Put put) {
  const double squeeze = style.SizeX / style.SizeY;
  const double cs = std::cos(style.RotateRad), sn = std::sin(style.RotateRad);
  const double reach = shape.Width + shape.Height * (std::fabs(style.Shear) + 1.0) + shape.Extra + 4;
  const int x0 = static_cast<int>(std::floor(originX - reach)),
            x1 = static_cast<int>(std::ceil(originX + reach));
  const int y0 = static_cast<int>(std::floor(baselineY - reach)),
            y1 = static_cast<int>(std::ceil(baselineY + reach));
  for (int ty = y0; ty <= y1; ++ty)
    for (int tx = x0; tx <= x1; ++tx) {
      int hits = 0;
      for (int sy = 0; sy < 3; ++sy)
        for (int sx = 0; sx < 3; ++sx) {
          // Screen offset from the origin, y up.
          const double X = tx + (sx + 0.5) / 3.0 - originX, Y = baselineY - (ty + (sy + 0.5) / 3.0);
          // Undo the rotation, then the slant.
          const double u = cs * X + sn * Y, v = -sn * X + cs * Y;
          const double gx = u - style.Shear * v;
          if (Inside(shape, gx, shape.Height - v, squeeze)) ++hits;
        }
      if (hits) put(tx, ty, hits / 9.0f);
    }
}

}  // namespace

double DrawText(FloatMap& target, double x, double baselineY, const std::string& text,
                const TextStyle& style) {
  double pen = x;
  for (char c : text) {
    const Shape shape = MakeShape(c, style);
    const double origin = pen + SideBearingEm * style.SizeX;
    Raster(shape, style, origin, baselineY, [&](int tx, int ty, float v) {
      if (tx < 0 || ty < 0 || tx >= target.Width || ty >= target.Height) return;
      target.At(tx, ty) = std::max(target.At(tx, ty), v);
    });
    pen += Advance(c, style) * std::cos(style.RotateRad);
  }
  return pen;
}

double TextAdvance(const std::string& text, const TextStyle& style) {
  double sum = 0;
  for (char c : text) sum += Advance(c, style);
  return sum;
}

FloatMap GlyphInk(char c, const TextStyle& style) {
  const Shape shape = MakeShape(c, style);
  // Draw with generous margins, then crop to the ink.
  const int margin = static_cast<int>(shape.Height) + 8;
  FloatMap canvas =
      MakeMap(static_cast<int>(shape.Width) + 2 * margin, static_cast<int>(shape.Height) + 2 * margin);
  Raster(shape, style, margin, margin + shape.Height, [&](int tx, int ty, float v) {
    if (tx < 0 || ty < 0 || tx >= canvas.Width || ty >= canvas.Height) return;
    canvas.At(tx, ty) = std::max(canvas.At(tx, ty), v);
  });
  int left = canvas.Width, right = -1, top = canvas.Height, bottom = -1;
  for (int y = 0; y < canvas.Height; ++y)
    for (int x = 0; x < canvas.Width; ++x)
      if (canvas.At(x, y) > 0) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  if (right < 0) return MakeMap(1, 1);
  FloatMap out = MakeMap(right - left + 1, bottom - top + 1);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) out.At(x - left, y - top) = canvas.At(x, y);
  return out;
}
