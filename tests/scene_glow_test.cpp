// The glow pass keeps its last results: every change to an input must still show in the output.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "scenes/glow.h"

namespace {

struct GlowInputs {
  std::vector<uint8_t> text = std::vector<uint8_t>(64000);
  std::vector<uint8_t> background = std::vector<uint8_t>(64000);
  uint16_t brightness[256] = {};
};

// The pass as the scenes describe it, a pixel at a time.
std::vector<uint8_t> Reference(const GlowInputs& in, int firstTap) {
  std::vector<uint8_t> out(GlowBytes);
  for (int i = 0; i < GlowBytes; ++i) {
    int q = GlowFirstByte + i;
    int sum = 0;
    for (int k = 0; k < 5; ++k) sum += in.text[static_cast<size_t>(q + firstTap + k)];
    uint8_t f = static_cast<uint8_t>(sum / 5), g = in.background[static_cast<size_t>(q)];
    out[static_cast<size_t>(i)] = in.brightness[f] > in.brightness[g] ? f : g;
  }
  return out;
}

TEST(GlowPassTest, FollowsEveryChangeOfItsInputs) {
  std::mt19937 random(12);
  GlowInputs in;
  for (auto& b : in.text) b = (random() % 4 == 0) ? static_cast<uint8_t>(random()) : 0;
  for (auto& b : in.background) b = static_cast<uint8_t>(random());
  for (int c = 0; c < 256; ++c) in.brightness[c] = static_cast<uint16_t>(3 * (c / 4));
  const GlowInputs original = in;

  struct Step {
    const char* what;
    void (*change)(GlowInputs&, const GlowInputs& original);
  };
  const Step steps[] = {
      {"first pass", [](GlowInputs&, const GlowInputs&) {}},
      {"the same again", [](GlowInputs&, const GlowInputs&) {}},
      {"one text byte", [](GlowInputs& g, const GlowInputs&) { g.text[30000] ^= 0xFF; }},
      // The taps of the first and last pixels reach just outside rows 25..175.
      {"text before the band", [](GlowInputs& g, const GlowInputs&) { g.text[GlowFirstByte - 3] = 250; }},
      {"text after the band",
       [](GlowInputs& g, const GlowInputs&) { g.text[GlowFirstByte + GlowBytes] = 250; }},
      {"one background byte",
       [](GlowInputs& g, const GlowInputs&) { g.background[GlowFirstByte + GlowBytes - 1] ^= 0x55; }},
      {"the brightness of one colour", [](GlowInputs& g, const GlowInputs&) { g.brightness[0] = 500; }},
      {"back to the start", [](GlowInputs& g, const GlowInputs& start) { g = start; }},
  };
  for (int firstTap : {-1, -3}) {
    in = original;
    for (const Step& step : steps) {
      step.change(in, original);
      std::vector<uint8_t> out(GlowBytes);
      GlowPass(in.text.data(), in.background.data(), in.brightness, firstTap, out.data());
      EXPECT_EQ(out, Reference(in, firstTap)) << step.what << ", first tap " << firstTap;
      // The other pass in between, as the scenes alternate them.
      std::vector<uint8_t> other(GlowBytes);
      GlowPass(in.text.data(), in.background.data(), in.brightness, -4 - firstTap, other.data());
      EXPECT_EQ(other, Reference(in, -4 - firstTap)) << step.what << ", other pass";
    }
  }
}

}  // namespace
