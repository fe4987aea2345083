// The glow pass, with the last results kept: a scene redraws the same text over the same
// background for hundreds of frames, and a pass whose inputs match a kept one copies it.
#include "scenes/glow.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "program_record.h"

namespace {

// A pass reads text bytes from firstTap (-3..-1 here) to firstTap + 4 around each pixel.
constexpr int TextMargin = 4;
constexpr int TextSpan = GlowBytes + 2 * TextMargin;

struct GlowMemo {
  bool valid = false;
  int firstTap = 0;
  uint16_t brightness[256];
  uint8_t text[TextSpan];
  uint8_t background[GlowBytes];
  uint8_t out[GlowBytes];
};
struct GlowState {
  GlowMemo memos[2];  // the two passes of a frame
  int next = 0;
};
GlowState Glow;
PROGRAM_RECORD(Glow);

// memcmp for equality. The WebAssembly C library's goes a byte at a time, so there it goes sixteen.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
#if defined(__EMSCRIPTEN__) && defined(__SSE2__)
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) != 0xFFFF) return false;
  }
  return std::memcmp(a + i, b + i, n - i) == 0;
#else
  return std::memcmp(a, b, n) == 0;
#endif
}

bool Matches(const GlowMemo& m, const uint8_t* text, const uint8_t* background, const uint16_t* brightness,
             int firstTap) {
  return m.valid && m.firstTap == firstTap &&
         std::memcmp(m.brightness, brightness, sizeof m.brightness) == 0 &&
         SameBytes(m.background, background + GlowFirstByte, GlowBytes) &&
         SameBytes(m.text, text + GlowFirstByte - TextMargin, TextSpan);
}

void Compute(const uint8_t* text, const uint8_t* background, const uint16_t* level, int firstTap,
             uint8_t* out) {
  const uint8_t* t = text + GlowFirstByte + firstTap;
  const uint8_t* g = background + GlowFirstByte;
  for (int i = 0; i < GlowBytes; ++i, ++t) {
    uint8_t f = static_cast<uint8_t>((t[0] + t[1] + t[2] + t[3] + t[4]) / 5);
    out[i] = level[f] > level[g[i]] ? f : g[i];
  }
}

}  // namespace

const uint8_t* GlowPassKept(const uint8_t* text, const uint8_t* background, const uint16_t* brightness,
                            int firstTap) {
  for (GlowMemo& m : Glow.memos)
    if (Matches(m, text, background, brightness, firstTap)) return m.out;
  GlowMemo& m = Glow.memos[Glow.next];
  Glow.next = (Glow.next + 1) % 2;
  Compute(text, background, brightness, firstTap, m.out);
  m.valid = true;
  m.firstTap = firstTap;
  std::memcpy(m.brightness, brightness, sizeof m.brightness);
  std::memcpy(m.text, text + GlowFirstByte - TextMargin, TextSpan);
  std::memcpy(m.background, background + GlowFirstByte, GlowBytes);
  return m.out;
}

void GlowPass(const uint8_t* text, const uint8_t* background, const uint16_t* brightness, int firstTap,
              uint8_t* out) {
  // Usually out is the screen holding the other pass of the same text: most of it is already right,
  // so only the 16-byte stretches that differ are written.
  const uint8_t* pass = GlowPassKept(text, background, brightness, firstTap);
  static_assert(GlowBytes % 16 == 0);
  for (int i = 0; i < GlowBytes; i += 16) {
#if defined(__SSE2__)
    __m128i have = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
    __m128i want = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pass + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(have, want)) != 0xFFFF)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), want);
#else
    uint64_t have[2], want[2];
    std::memcpy(have, out + i, 16);
    std::memcpy(want, pass + i, 16);
    if (((have[0] ^ want[0]) | (have[1] ^ want[1])) != 0) std::memcpy(out + i, want, 16);
#endif
  }
}
