// Window scaling: view rectangles, per-axis maps and the software drawing that uses them.
#include "host/window_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr int SourceW = 320, SourceH = 200;

uint32_t Blend(uint32_t a, uint32_t b, uint32_t w) {
  // Per 8-bit channel: a x (256 - w) + b x w, two channels at a time.
  uint32_t rb = ((a & 0xFF00FF) * (256 - w) + (b & 0xFF00FF) * w) >> 8;
  uint32_t g = ((a & 0xFF00FF00) >> 8) * (256 - w) + ((b & 0xFF00FF00) >> 8) * w;
  return (rb & 0xFF00FF) | (g & 0xFF00FF00);
}
}  // namespace

ScaledView ComputeView(int windowW, int windowH, ScaleMode mode) {
  ScaledView v;
  if (mode == ScaleMode::Integer) {
    // Whole rows keep the picture's lines even; the width follows the height, so 4:3 stays.
    int b = std::max(1, windowH / SourceH);
    while (b > 1 && (SourceH * b * 4 + 1) / 3 > windowW) --b;
    v.h = SourceH * b;
    v.w = std::min(std::max(windowW, SourceW), (v.h * 4 + 1) / 3);
    v.preX = std::max(1, v.w / SourceW);
    v.preY = b;
  } else {
    // The largest 4:3 rectangle in the window: full height in a wide window, full width otherwise.
    if (windowW * 3 >= windowH * 4) {
      v.h = std::max(1, windowH);
      v.w = std::max(1, std::min(windowW, (windowH * 4 + 1) / 3));
    } else {
      v.w = std::max(1, windowW);
      v.h = std::max(1, std::min(windowH, (windowW * 3 + 2) / 4));
    }
    v.preX = std::max(1, v.w / SourceW);
    v.preY = std::max(1, v.h / SourceH);
  }
  v.x = (windowW - v.w) / 2;
  v.y = (windowH - v.h) / 2;
  return v;
}

AxisMap MapAxis(int sourceSize, int viewSize, int preScale, ScaleMode mode) {
  AxisMap m;
  m.source.resize(static_cast<size_t>(viewSize));
  m.weight.assign(static_cast<size_t>(viewSize), 0);
  if (mode == ScaleMode::Integer) {
    for (int o = 0; o < viewSize; ++o)
      m.source[o] = static_cast<uint16_t>(std::min(o / preScale, sourceSize - 1));
    return m;
  }
  // Sharp: sample the pre-scaled image (each source pixel preScale wide) bilinearly. Two neighbouring
  // pre-scaled pixels differ only across a source pixel's edge, so only there is anything blended.
  int preSize = sourceSize * preScale;
  for (int o = 0; o < viewSize; ++o) {
    double p = (o + 0.5) * preSize / viewSize - 0.5;
    p = std::clamp(p, 0.0, preSize - 1.0);
    int i = static_cast<int>(p);
    int src = i / preScale;
    int next = std::min(i + 1, preSize - 1) / preScale;
    m.source[o] = static_cast<uint16_t>(src);
    if (next != src) m.weight[o] = static_cast<uint16_t>(std::lround((p - i) * 256));
  }
  return m;
}

void DrawScaled(const uint8_t* indices, const uint32_t* colours, const AxisMap& columns, const AxisMap& rows,
                uint8_t* pixels, int pitch, int viewX, int viewY) {
  size_t w = columns.source.size();
  // Each source row scaled across once; the window rows are copies or blends of two of them.
  static thread_local std::vector<uint32_t> across;
  across.resize(w * SourceH);
  for (int r = 0; r < SourceH; ++r) {
    const uint8_t* src = indices + r * SourceW;
    uint32_t* out = across.data() + r * w;
    for (size_t x = 0; x < w; ++x) {
      uint16_t c = columns.source[x];
      uint32_t p = colours[src[c]];
      out[x] = columns.weight[x] ? Blend(p, colours[src[c + 1]], columns.weight[x]) : p;
    }
  }
  for (size_t y = 0; y < rows.source.size(); ++y) {
    auto* line = reinterpret_cast<uint32_t*>(pixels + (viewY + static_cast<int>(y)) * pitch) + viewX;
    const uint32_t* a = across.data() + rows.source[y] * w;
    if (!rows.weight[y]) {
      std::memcpy(line, a, w * 4);
    } else {
      const uint32_t* b = a + w;
      for (size_t x = 0; x < w; ++x) line[x] = Blend(a[x], b[x], rows.weight[y]);
    }
  }
}
