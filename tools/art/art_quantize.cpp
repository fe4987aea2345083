// Colour quantiser for the true-colour pictures: median cut, then k-means, all deterministic.
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "art_common.h"

namespace {

// Reduces a list of colours to a small palette and one index per pixel. Quantize cuts the pixels
// into boxes, using Measure to find each box's widest axis, and takes the box means as starting
// centres. Distance2 then drives rounds of assigning pixels and moving centres, before the centres
// are rounded, sorted by brightness and stored. Entry 0 is held at black throughout. The pixel
// list must not be empty, and count should lie in 2..256 because indices are bytes.
float Channel(const Rgb& c, int axis) {
  return axis == 0 ? c.R : (axis == 1 ? c.G : c.B);
}

// Green weighs most, as the eye sees it; the weights only steer which colours merge.
float Distance2(const Rgb& a, const Rgb& b) {
  const float dr = a.R - b.R, dg = a.G - b.G, db = a.B - b.B;
  return 0.30f * dr * dr + 0.59f * dg * dg + 0.11f * db * db;
}

struct Box {
  std::vector<int> Members;
  float Spread = 0;
  int Axis = 0;
};

// Ranges are scaled by the square roots of the weights, since Distance2 applies those weights to
// squares. A red range of 40 scores 21.9 and a green range of 30 scores 23.0, so green becomes the
// axis.
void Measure(Box& box, const std::vector<Rgb>& px) {
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (int i : box.Members)
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], Channel(px[i], a));
      hi[a] = std::max(hi[a], Channel(px[i], a));
    }
  const float weight[3] = {0.30f, 0.59f, 0.11f};
  box.Spread = -1;
  for (int a = 0; a < 3; ++a) {
    const float s = (hi[a] - lo[a]) * std::sqrt(weight[a]);
    if (s > box.Spread) {
      box.Spread = s;
      box.Axis = a;
    }
  }
}

}  // namespace

std::vector<uint8_t> Quantize(const std::vector<Rgb>& pixels, int count, PaletteBlob& palette) {
  const int free = count - 1;  // entry 0 stays black
  std::vector<Box> boxes(1);
  boxes[0].Members.resize(pixels.size());
  std::iota(boxes[0].Members.begin(), boxes[0].Members.end(), 0);
  Measure(boxes[0], pixels);
  while (static_cast<int>(boxes.size()) < free) {
    // Split the box whose colours spread most, weighted by how many pixels it holds.
    int best = -1;
    double bestScore = 0;
    for (size_t b = 0; b < boxes.size(); ++b) {
      // The root softens the effect of size: 400 pixels with spread 10 score 200, while 100 pixels
      // with spread 30 score 300 and are split first.
      const double score = boxes[b].Spread * std::sqrt(static_cast<double>(boxes[b].Members.size()));
      if (boxes[b].Members.size() > 1 && boxes[b].Spread > 0 && score > bestScore) {
        bestScore = score;
        best = static_cast<int>(b);
      }
    }
    // No box has two different colours left, so the palette ends up with fewer than count colours.
    if (best < 0) break;
    Box& box = boxes[best];
    const int axis = box.Axis;
    std::stable_sort(box.Members.begin(), box.Members.end(),
                     [&](int a, int b) { return Channel(pixels[a], axis) < Channel(pixels[b], axis); });
    Box upper;
    // The upper half is copied before the resize cuts it off; 5 members split into 2 and 3, and
    // neither half is empty.
    upper.Members.assign(box.Members.begin() + box.Members.size() / 2, box.Members.end());
    box.Members.resize(box.Members.size() / 2);
    Measure(box, pixels);
    Measure(upper, pixels);
    // This may move the storage that `box` refers to, so all work on `box` has to be done before
    // it.
    boxes.push_back(std::move(upper));
  }
  std::vector<Rgb> centres(1, Rgb{0, 0, 0});
  for (const Box& box : boxes) {
    double r = 0, g = 0, b = 0;
    for (int i : box.Members) {
      r += pixels[i].R;
      g += pixels[i].G;
      b += pixels[i].B;
    }
    const double n = static_cast<double>(box.Members.size());
    centres.push_back({float(r / n), float(g / n), float(b / n)});
  }

  std::vector<int> nearest(pixels.size(), 0);
  // Captures by reference, so each call uses the centres as they are then. On a tie the lower
  // index wins.
  auto assign = [&]() {
    for (size_t p = 0; p < pixels.size(); ++p) {
      float best = 1e30f;
      for (size_t c = 0; c < centres.size(); ++c) {
        const float d = Distance2(pixels[p], centres[c]);
        if (d < best) {
          best = d;
          nearest[p] = static_cast<int>(c);
        }
      }
    }
  };
  for (int pass = 0; pass < 6; ++pass) {
    assign();
    std::vector<std::array<double, 4>> sum(centres.size(), {0, 0, 0, 0});
    for (size_t p = 0; p < pixels.size(); ++p) {
      auto& s = sum[nearest[p]];
      s[0] += pixels[p].R;
      s[1] += pixels[p].G;
      s[2] += pixels[p].B;
      s[3] += 1;
    }
    // Starting at 1 keeps black fixed, and a centre that won no pixels stays where it was.
    for (size_t c = 1; c < centres.size(); ++c)
      if (sum[c][3] > 0)
        centres[c] = {float(sum[c][0] / sum[c][3]), float(sum[c][1] / sum[c][3]),
                      float(sum[c][2] / sum[c][3])};
  }
  // Round to the DAC's 6 bits, then assign once more against what will really be shown.
  for (Rgb& c : centres) c = {std::round(c.R), std::round(c.G), std::round(c.B)};
  assign();

  // Dark to light order (entry 0 first), so the palette reads like ramps when inspected.
  std::vector<int> order(centres.size());
  std::iota(order.begin(), order.end(), 0);
  // Only the order is sorted, because nearest still holds the old centre numbers; begin() + 1
  // leaves black in front.
  std::stable_sort(order.begin() + 1, order.end(), [&](int a, int b) {
    const Rgb &x = centres[a], &y = centres[b];
    return 0.30f * x.R + 0.59f * x.G + 0.11f * x.B < 0.30f * y.R + 0.59f * y.G + 0.11f * y.B;
  });
  std::vector<int> slot(centres.size());
  // The inverse of order: with order 0, 3, 1, 2, old centre 3 gets slot 1.
  for (size_t k = 0; k < order.size(); ++k) slot[order[k]] = static_cast<int>(k);
  // Clearing first leaves the entries beyond the last centre black.
  palette = PaletteBlob{};
  for (size_t k = 0; k < order.size(); ++k) SetEntry(palette, static_cast<int>(k), centres[order[k]]);
  std::vector<uint8_t> out(pixels.size());
  for (size_t p = 0; p < pixels.size(); ++p) out[p] = static_cast<uint8_t>(slot[nearest[p]]);
  return out;
}
