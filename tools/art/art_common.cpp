// Float maps, palettes, noise and distance fields used by every picture generator.
#include "art_common.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

// Holds the arithmetic behind the pictures: float maps that can be shrunk, measured for distance
// to ink and merged, palette entries kept in 0..63, and repeatable noise. Nothing is remembered
// between calls except the State inside an Rng, so there the order of draws decides the values.
// Palette entries are written through SetEntry, which clamps and rounds, and both noise functions
// rest on the hashed grid of Lattice, so equal arguments give equal results.
FloatMap MakeMap(int width, int height, float fill) {
  FloatMap map;
  map.Width = width;
  map.Height = height;
  map.Values.assign(static_cast<size_t>(width) * height, fill);
  return map;
}

FloatMap Downsample(const FloatMap& map, int factor) {
  // The division drops a remainder: a map 10 wide with factor 4 becomes 2 wide, and its last two
  // columns are not read.
  FloatMap out = MakeMap(map.Width / factor, map.Height / factor);
  const float scale = 1.0f / static_cast<float>(factor * factor);
  for (int y = 0; y < out.Height; ++y)
    for (int x = 0; x < out.Width; ++x) {
      float sum = 0;
      for (int dy = 0; dy < factor; ++dy)
        for (int dx = 0; dx < factor; ++dx) sum += map.Get(x * factor + dx, y * factor + dy);
      out.At(x, y) = sum * scale;
    }
  return out;
}

// One-dimensional squared distance transform (lower envelope of parabolas).
static void Distance1D(const std::vector<double>& f, std::vector<double>& d, int n) {
  // v holds the roots of the parabolas on the envelope and z their borders: parabola v[k] is
  // lowest from z[k] to z[k + 1]. n must be at least 1.
  std::vector<int> v(n);
  std::vector<double> z(n + 1);
  int k = 0;
  v[0] = 0;
  z[0] = -1e30;
  z[1] = 1e30;
  for (int q = 1; q < n; ++q) {
    // The place where the parabolas rooted at q and v[k] cross; with f zero at 0 and 3 it is 9 / 6
    // = 1.5.
    double s = ((f[q] + q * q) - (f[v[k]] + v[k] * v[k])) / (2.0 * q - 2.0 * v[k]);
    // A crossing at or left of z[k] means v[k] is lowest nowhere, so it is dropped.
    // DistanceToInk's values keep s far above -1e30, which stops the loop at k = 0.
    while (s <= z[k]) {
      --k;
      s = ((f[q] + q * q) - (f[v[k]] + v[k] * v[k])) / (2.0 * q - 2.0 * v[k]);
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = 1e30;
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) ++k;
    d[q] = (q - v[k]) * (q - v[k]) + f[v[k]];
  }
}

// Squared distances add up by axis, so a pass down the columns and then one along the rows gives
// the two-dimensional result. A single row of 5 with ink at 2 becomes 4, 1, 0, 1, 4 before the
// root.
FloatMap DistanceToInk(const FloatMap& map, float threshold) {
  const int w = map.Width, h = map.Height;
  const double inf = 1e20;
  std::vector<double> grid(static_cast<size_t>(w) * h);
  for (int i = 0; i < w * h; ++i) grid[i] = map.Values[i] > threshold ? 0.0 : inf;
  const int n = std::max(w, h);
  std::vector<double> f(n), d(n);
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) f[y] = grid[static_cast<size_t>(y) * w + x];
    Distance1D(f, d, h);
    for (int y = 0; y < h; ++y) grid[static_cast<size_t>(y) * w + x] = d[y];
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) f[x] = grid[static_cast<size_t>(y) * w + x];
    Distance1D(f, d, w);
    for (int x = 0; x < w; ++x) grid[static_cast<size_t>(y) * w + x] = d[x];
  }
  FloatMap out = MakeMap(w, h);
  // Without any ink the grid stays near 1e20; the cap turns that into a distance of 1,000,000.
  for (int i = 0; i < w * h; ++i) out.Values[i] = static_cast<float>(std::sqrt(std::min(grid[i], 1e12)));
  return out;
}

void MaxInto(FloatMap& target, const FloatMap& source, int x, int y) {
  for (int sy = 0; sy < source.Height; ++sy)
    for (int sx = 0; sx < source.Width; ++sx) {
      const int tx = x + sx, ty = y + sy;
      // The source may hang over any edge, and At does no range check.
      if (tx < 0 || ty < 0 || tx >= target.Width || ty >= target.Height) continue;
      target.At(tx, ty) = std::max(target.At(tx, ty), source.Get(sx, sy));
    }
}

Rgb Mix(Rgb a, Rgb b, float t) {
  return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t};
}

static uint8_t To6Bit(float v) {
  return static_cast<uint8_t>(std::lround(Clamp(v, 0.0, 63.0)));
}

void SetEntry(PaletteBlob& palette, int index, Rgb colour) {
  palette.Bytes[index * 3 + 0] = To6Bit(colour.R);
  palette.Bytes[index * 3 + 1] = To6Bit(colour.G);
  palette.Bytes[index * 3 + 2] = To6Bit(colour.B);
}

Rgb GetEntry(const PaletteBlob& palette, int index) {
  return {static_cast<float>(palette.Bytes[index * 3]), static_cast<float>(palette.Bytes[index * 3 + 1]),
          static_cast<float>(palette.Bytes[index * 3 + 2])};
}

void SetRamp(PaletteBlob& palette, int first, int last, Rgb from, Rgb to) {
  for (int i = first; i <= last; ++i) {
    // A ramp of one entry would divide 0 by 0, so it takes `from`. Entries 16..19 from 0 to 63 get
    // 0, 21, 42, 63.
    const float t = last == first ? 0.0f : static_cast<float>(i - first) / static_cast<float>(last - first);
    SetEntry(palette, i, Mix(from, to, t));
  }
}

// State must not be 0, because shifts and xors would keep it there; the constructor's + 1 starts
// seed 0 at 1.
uint32_t Rng::Next() {
  State ^= State >> 12;
  State ^= State << 25;
  State ^= State >> 27;
  return static_cast<uint32_t>((State * 0x2545F4914F6CDD1Dull) >> 32);
}

double Rng::Unit() {
  return Next() / 4294967296.0;
}
double Rng::Range(double lo, double hi) {
  return lo + (hi - lo) * Unit();
}

static double Lattice(int x, int y, uint32_t seed) {
  uint32_t h =
      static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return (h & 0xFFFFFF) / 16777215.0;
}

double ValueNoise(double x, double y, uint32_t seed) {
  // Floor, not truncation, keeps cells even below zero: -0.25 lies in cell -1 at 0.75.
  const double fx = std::floor(x), fy = std::floor(y);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  double tx = x - fx, ty = y - fy;
  // The curve is flat at 0 and 1, so neighbouring cells meet without a crease.
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  const double a = Lattice(ix, iy, seed), b = Lattice(ix + 1, iy, seed);
  const double c = Lattice(ix, iy + 1, seed), d = Lattice(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

double Fractal(double x, double y, int octaves, uint32_t seed) {
  double sum = 0, weight = 0, amp = 1, freq = 1;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * ValueNoise(x * freq, y * freq, seed + o * 101u);
    weight += amp;
    amp *= 0.5;
    freq *= 2.03;
  }
  // Dividing by the summed weights (1.75 for three octaves) keeps the result in 0..1; octaves must
  // be at least 1.
  return sum / weight;
}

double Clamp(double v, double lo, double hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

double SmoothStep(double edge0, double edge1, double v) {
  // The edges must differ but may fall: from 10 to 0, v = 2 gives t = 0.8 and a result of 0.896.
  const double t = Clamp((v - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

bool WriteBlob(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<uint8_t> ReadBlob(const std::string& path) {
  // A file that cannot be opened gives an empty vector, just as an empty file does.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void Append(std::vector<uint8_t>& out, const PaletteBlob& palette) {
  out.insert(out.end(), palette.Bytes, palette.Bytes + 768);
}
