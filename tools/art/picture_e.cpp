// PictureE: a ragged star burst with bubbles inside; its indices are heat, so it reads under both ramps.
#include <algorithm>
#include <cmath>

#include "art_pictures.h"

namespace {

constexpr int Width = 80, Height = 64;
constexpr int Super = 4;
constexpr double Pi = 3.14159265358979323846;
constexpr double CentreX = 40.0, CentreY = 32.0;
constexpr int SpikeCount = 25;

struct Spike {
  double Angle, Length, HalfWidth;
};
struct Bubble {
  double X, Y, Radius;
};

struct Burst {
  Spike Spikes[SpikeCount];
  Bubble Bubbles[9];
};

Burst MakeBurst() {
  Burst b{};
  Rng rng(5120);
  for (int k = 0; k < SpikeCount; ++k) {
    b.Spikes[k].Angle = 2 * Pi * (k + rng.Range(-0.35, 0.35)) / SpikeCount;
    // Alternate long and short rays, as in a hand-drawn comic burst.
    b.Spikes[k].Length = (k % 2 == 0 ? rng.Range(25, 34) : rng.Range(17, 24));
    b.Spikes[k].HalfWidth = rng.Range(0.10, 0.19);
  }
  for (Bubble& bubble : b.Bubbles) {
    const double a = rng.Range(0, 2 * Pi), r = rng.Range(3, 13);
    bubble = {CentreX + r * std::cos(a) * 1.15, CentreY + r * std::sin(a), rng.Range(2.2, 5.0)};
  }
  b.Bubbles[0] = {CentreX - 1, CentreY - 1, 7.5};  // the big core ring
  return b;
}

// Outline radius of the burst in direction `angle`, limited to stay inside the picture.
double Radius(const Burst& b, double angle) {
  double r = 14.0 + 2.5 * ValueNoise(angle * 3.0 + 10.0, 0.5, 77);
  for (const Spike& s : b.Spikes) {
    double d = std::fabs(std::remainder(angle - s.Angle, 2 * Pi));
    const double t = 1.0 - d / s.HalfWidth;
    if (t > 0) r = std::max(r, 14.0 + (s.Length - 14.0) * std::pow(t, 1.4));
  }
  const double c = std::cos(angle), sn = std::sin(angle);
  const double limitX = std::fabs(c) > 1e-6 ? (CentreX - 1.0) / std::fabs(c) : 1e9;
  const double limitY = std::fabs(sn) > 1e-6 ? (CentreY - 1.0) / std::fabs(sn) : 1e9;
  return std::min(r, std::min(limitX, limitY));
}

// Heat 0..255 at a sub-pixel position; 0 outside the burst.
double Heat(const Burst& b, double x, double y) {
  const double dx = x - CentreX, dy = y - CentreY;
  const double r = std::sqrt(dx * dx + dy * dy);
  const double edge = Radius(b, std::atan2(dy, dx));
  if (r >= edge) return 0.0;
  const double s = r / edge;
  // Hot centre, glowing rays; the noise breaks up the even falloff like a flare.
  double heat = 66.0 + 189.0 * std::pow(1.0 - s, 0.7);
  heat += 22.0 * (Fractal(x * 0.18, y * 0.18, 3, 901) - 0.5);
  for (const Bubble& bubble : b.Bubbles) {
    const double d = std::hypot(x - bubble.X, y - bubble.Y);
    const double ring = std::fabs(d - bubble.Radius);
    if (ring < 1.0)
      heat += 60.0 * (1.0 - ring);  // bright rim
    else if (d < bubble.Radius)
      heat -= 40.0 * (1.0 - d / bubble.Radius);  // darker inside
  }
  return Clamp(heat, 24.0, 255.0);
}

// Under the grey-blue ramp an index is 64 k + m: grey from k and m, blue from m alone. Heat
// climbs through the four quarters in order, but inside each quarter it hurries past the low,
// olive-looking m values, so the burst reads blue-white there with thin rings at the quarter
// steps. The order is kept, so under the end scene's fire ramp it still glows smoothly.
uint8_t HeatToIndex(double heat) {
  if (heat <= 0.0) return 0;
  const double h = Clamp(heat, 0.0, 255.0) / 256.0 * 4.0;
  const int quarter = static_cast<int>(h);
  const double m = 63.0 * std::pow(h - quarter, 0.3);
  return static_cast<uint8_t>(std::max(1, std::min(255, quarter * 64 + static_cast<int>(std::lround(m)))));
}

}  // namespace

std::vector<uint8_t> MakePictureE() {
  const Burst burst = MakeBurst();
  std::vector<uint8_t> out(Width * Height, 0);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      double sum = 0;
      for (int sy = 0; sy < Super; ++sy)
        for (int sx = 0; sx < Super; ++sx) sum += Heat(burst, x + (sx + 0.5) / Super, y + (sy + 0.5) / Super);
      out[y * Width + x] = HeatToIndex(sum / (Super * Super));
    }
  return out;
}
