// Window scaling: view rectangles, per-axis maps and the software drawing that uses them.
#include "host/window_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr int SourceW = 320, SourceH = 200;

uint32_t Blend(uint32_t a, uint32_t b, uint32_t w) {
  // Per 8-bit channel: a x (256 - w) + b x w, two channels at a time.
  uint32_t rb = ((a & 0xFF00FF) * (256 - w) + (b & 0xFF00FF) * w) >> 8;
  uint32_t g = ((a & 0xFF00FF00) >> 8) * (256 - w) + ((b & 0xFF00FF00) >> 8) * w;
  return (rb & 0xFF00FF) | (g & 0xFF00FF00);
}

// line = Blend(a, b, w) for n pixels. The same arithmetic in 16-bit lanes: a channel times
// (256 - w) plus one times w is at most 255 x 256, so nothing carries out of a lane.
void BlendRow(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t* line, size_t n) {
  size_t x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(256 - w)),
                wb = _mm_set1_epi16(static_cast<int16_t>(w));
  for (; x + 4 <= n; x += 4) {
    __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), wa),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), wb));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), wa),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), wb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x),
                     _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
  }
#endif
  for (; x < n; ++x) line[x] = Blend(a[x], b[x], w);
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
  static thread_local std::vector<uint16_t> edges;  // the columns that blend, a few per source pixel
  across.resize(w * SourceH);
  edges.clear();
  for (size_t x = 0; x < w; ++x)
    if (columns.weight[x]) edges.push_back(static_cast<uint16_t>(x));
  const uint16_t* source = columns.source.data();
  const uint16_t* weight = columns.weight.data();
  uint32_t row[SourceW];
  for (int r = 0; r < SourceH; ++r) {
    const uint8_t* src = indices + r * SourceW;
    // The row's colours looked up once; every column takes its own, then the few at source
    // pixel edges are blended with the next (always in the row).
    for (int c = 0; c < SourceW; ++c) row[c] = colours[src[c]];
    uint32_t* out = across.data() + r * w;
    for (size_t x = 0; x < w; ++x) out[x] = row[source[x]];
    for (uint16_t x : edges) out[x] = Blend(out[x], row[source[x] + 1], weight[x]);
  }
  for (size_t y = 0; y < rows.source.size(); ++y) {
    auto* line = reinterpret_cast<uint32_t*>(pixels + (viewY + static_cast<int>(y)) * pitch) + viewX;
    const uint32_t* a = across.data() + rows.source[y] * w;
    if (!rows.weight[y]) {
      std::memcpy(line, a, w * 4);
    } else {
      BlendRow(a, a + w, rows.weight[y], line, w);
    }
  }
}
