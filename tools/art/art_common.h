// Shared building blocks of the picture generators: float maps, palettes, noise, distances, text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A grey-level working surface; pictures are drawn as fields of floats, then quantised to indices.
struct FloatMap {
  int Width = 0;
  int Height = 0;
  std::vector<float> Values;
  float& At(int x, int y) { return Values[static_cast<size_t>(y) * Width + x]; }
  // Zero outside the map, so shapes can be sampled near the edges freely.
  float Get(int x, int y) const {
    if (x < 0 || y < 0 || x >= Width || y >= Height) return 0.0f;
    return Values[static_cast<size_t>(y) * Width + x];
  }
};
FloatMap MakeMap(int width, int height, float fill = 0.0f);
// Box-filters a supersampled map down by an integer factor (the anti-aliasing step).
FloatMap Downsample(const FloatMap& map, int factor);
// Euclidean distance in pixels from every pixel to the nearest pixel above the threshold (0 there).
FloatMap DistanceToInk(const FloatMap& map, float threshold);
// Pastes `source` into `target` at (x, y), keeping the larger value of the two.
void MaxInto(FloatMap& target, const FloatMap& source, int x, int y);

struct Rgb {
  float R = 0, G = 0, B = 0;  // 6-bit DAC scale, 0..63
};
Rgb Mix(Rgb a, Rgb b, float t);

// A 768-byte palette blob; every byte is a 6-bit DAC value.
struct PaletteBlob {
  uint8_t Bytes[768] = {};
};
void SetEntry(PaletteBlob& palette, int index, Rgb colour);
Rgb GetEntry(const PaletteBlob& palette, int index);
// Fills entries first..last with an even blend from `from` to `to`.
void SetRamp(PaletteBlob& palette, int first, int last, Rgb from, Rgb to);

// Small deterministic generator (xorshift*), so output never depends on a library's rand.
struct Rng {
  uint64_t State;
  explicit Rng(uint64_t seed) : State(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next();
  double Unit();                       // [0, 1)
  double Range(double lo, double hi);  // [lo, hi)
};

// Smooth lattice value noise in [0, 1] and its fractal sum.
double ValueNoise(double x, double y, uint32_t seed);
double Fractal(double x, double y, int octaves, uint32_t seed);

double Clamp(double v, double lo, double hi);
double SmoothStep(double edge0, double edge1, double v);

// Text in our own letterforms (art_text.cpp); sizes in pixels of the em square, shear and rotation
// applied per glyph.
struct TextStyle {
  std::string FontFile;  // the letter face: "block", "condensed", "brush" or "hairline"
  double SizeX = 32;
  double SizeY = 32;
  double Shear = 0;  // x += Shear * height above the baseline (italic slant)
  double RotateRad = 0;
  double TrackingPx = 0;  // extra space after each glyph
  double Weight = 0;      // stroke width / cap height; 0: the face's own
};
// Draws `text` with its pen starting at (x, baselineY), max-combining coverage into the map.
// Returns the pen position after the last glyph.
double DrawText(FloatMap& target, double x, double baselineY, const std::string& text,
                const TextStyle& style);
double TextAdvance(const std::string& text, const TextStyle& style);
// Coverage of one glyph cropped to its ink, for layouts that place letters one by one.
FloatMap GlyphInk(char c, const TextStyle& style);

bool WriteBlob(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBlob(const std::string& path);
void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes);
void Append(std::vector<uint8_t>& out, const PaletteBlob& palette);
