// Noise tunnel: set-up, the five blue and red phases, the blue tunnel frames and the release.
#include "scenes/noise_tunnel.h"

#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "driver/scene_wait.h"
#include "program_record.h"
#include "scenes/ext80.h"
#include "scenes/scenes.h"
#include "vga/palette.h"

NoiseTunnelState NoiseTunnel;
PROGRAM_RECORD_RELEASED_BY(NoiseTunnel, ReleaseNoiseTunnel);

void FillSineTable(int32_t* sine) {
  const Ext80 pi = Ext80Pi();
  for (int k = 0; k < SineEntries; ++k)
    sine[k] = static_cast<int32_t>(Ext80NearbyInt(Ext80Sin(Ext80(k) / 4095 * 2 * pi) * 65536));
}

void ProjectTunnel(WorkBuffer& upper, WorkBuffer& lower, const int32_t* sine, bool twisted) {
  for (int32_t d = 0; d <= 288; ++d) {
    // The depth byte is the low byte of 4096 / radius: small radii wrap.
    uint8_t depth = static_cast<uint8_t>(d == 0 ? 4096 : 4096 / d);
    for (int32_t a = 0; a < SineEntries; ++a) {
      int32_t x = 160 + HighWord(d * sine[(a + 1024) % SineEntries]);
      int32_t y = 100 + HighWord(d * sine[a]);
      if (x < 0 || x > 319 || y < 0 || y > 199) continue;
      WorkBuffer& map = y < 100 ? upper : lower;
      uint16_t entry = static_cast<uint16_t>(320 * (y < 100 ? y : y - 100) + x);
      map[static_cast<uint16_t>(2 * entry)] = static_cast<uint8_t>(twisted ? (d + a) / 16 : a / 4);
      map[static_cast<uint16_t>(2 * entry + 1)] = depth;
    }
  }
}

namespace {
// Whether any of eight map entries (16 bytes) is (0, 0).
bool AnyBlankOfEight(const uint8_t* entries) {
#if defined(__SSE2__)
  __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(e, _mm_setzero_si128())) != 0;
#else
  // A zero 16-bit lane, four lanes at a time: the classic has-zero test on the borrow.
  constexpr uint64_t ones = 0x0001000100010001u, highs = 0x8000800080008000u;
  uint64_t a, b;
  std::memcpy(&a, entries, 8);
  std::memcpy(&b, entries + 8, 8);
  return (((a - ones) & ~a) | ((b - ones) & ~b)) & highs;
#endif
}
}  // namespace

void MapTexels(const uint8_t* map, const uint16_t* angle, const uint16_t* depth, const WorkBuffer& texture,
               uint8_t* out, int n, bool skipBlank) {
  const uint8_t* texels = texture.bytes;
  auto texel = [&](uint8_t alpha, uint8_t delta) {
    return texels[static_cast<uint16_t>(angle[alpha] + depth[delta])];
  };
  // Eight entries a step: the work per entry is a handful of loads, so the loop's own count matters.
  const size_t count = n > 0 ? static_cast<size_t>(n) : 0, whole = count - count % 8;
  size_t i = 0;
  // Each step from its own base, the eight entries at fixed offsets from it.
  if (!skipBlank) {
    for (; i < whole; i += 8) {
      const uint8_t* m = map + 2 * i;
      uint8_t* o = out + i;
      for (int k = 0; k < 8; ++k) o[k] = texel(m[2 * k], m[2 * k + 1]);
    }
  } else {
    for (; i < whole; i += 8) {
      const uint8_t* m = map + 2 * i;
      uint8_t* o = out + i;
      if (!AnyBlankOfEight(m)) {  // the usual case: no test per entry
        for (int k = 0; k < 8; ++k) o[k] = texel(m[2 * k], m[2 * k + 1]);
        continue;
      }
      for (int k = 0; k < 8; ++k)
        if ((m[2 * k] | m[2 * k + 1]) != 0) o[k] = texel(m[2 * k], m[2 * k + 1]);
    }
  }
  for (; i < count; ++i) {
    uint8_t alpha = map[2 * i], delta = map[2 * i + 1];
    if (!skipBlank || (alpha | delta) != 0) out[i] = texel(alpha, delta);
  }
}

void BuildNoiseTunnel() {
  NoiseTunnelState& s = NoiseTunnel;
  ReleaseNoiseTunnel();  // a second build must not leak the first one's buffers
  s.frame = new WorkBuffer();
  s.mapUpper = new WorkBuffer();
  s.mapLower = new WorkBuffer();
  s.texture = new WorkBuffer();
  FillSineTable(s.sine);
  GenerateNoiseTexture(s.grid, 255, 255, *s.texture, NoisePlain);
  std::memset(s.mapUpper->bytes, 0, sizeof s.mapUpper->bytes);
  std::memset(s.mapLower->bytes, 0, sizeof s.mapLower->bytes);
  ProjectTunnel(*s.mapUpper, *s.mapLower, s.sine, false);
  ClearPage(s.frame->bytes);
}

namespace {
// The 256-entry wobble: one sine period every 128 values of k, shifted by the wave phase.
int32_t Wobble(const NoiseTunnelState& s, int k, int32_t amplitude) {
  uint32_t index = (32u * static_cast<uint32_t>(s.wavePhase - k)) % SineEntries;
  return HighWord(s.sine[index] * amplitude);
}

// Rows 25..174 from the maps through the offset tables; the texel offset wraps in 16 bits.
void DrawTunnelBand(NoiseTunnelState& s) {
  MapTexels(s.mapUpper->bytes + 2 * 8000, s.angleOffsets, s.depthOffsets, *s.texture, s.frame->bytes + 8000,
            24000, false);
  MapTexels(s.mapLower->bytes, s.angleOffsets, s.depthOffsets, *s.texture, s.frame->bytes + 32000, 24000,
            false);
}

void ShowAndAdvance(NoiseTunnelState& s) {
  WaitRetrace();
  CopyPage(s.frame->bytes, Screen);
  s.spinPhase = static_cast<uint8_t>(s.spinPhase + 2);
  s.flyPhase = static_cast<uint8_t>(s.flyPhase + 3);
  s.wavePhase += 5;
}
}  // namespace

void RenderNoiseTunnelFrame() {
  NoiseTunnelState& s = NoiseTunnel;
  // Not built (or already released): nothing to draw from; keep the frame pace.
  if (s.frame == nullptr) return WaitRetrace();
  for (int k = 0; k < 256; ++k) {
    int32_t w = Wobble(s, k, 64);
    s.angleOffsets[k] = static_cast<uint16_t>(256 * w + s.spinPhase);
    s.depthOffsets[k] = static_cast<uint16_t>(w + 256 * s.flyPhase);
  }
  DrawTunnelBand(s);
  ShowAndAdvance(s);
}

void RenderBlueTunnelFrame() {
  NoiseTunnelState& s = NoiseTunnel;
  if (s.frame == nullptr) return WaitRetrace();
  for (int k = 0; k < 256; ++k) {
    int32_t w = Wobble(s, k, 32);
    s.angleOffsets[k] = static_cast<uint16_t>(256 * w + ((s.spinPhase + k) & 255));
    s.depthOffsets[k] = static_cast<uint16_t>(w + 256 * ((s.flyPhase + k) & 255));
  }
  DrawTunnelBand(s);
  ShowAndAdvance(s);
}

void RunNoiseTunnel() {
  BuildNoiseTunnel();
  bool blue = true;
  for (int32_t mark : {1665, 1730, 1922, 2100, 2270}) {
    if (blue) {
      SetBlueRamp();
    } else {
      SetRedRamp();
    }
    blue = !blue;
    FrameLoopUntil(mark, [] { RenderNoiseTunnelFrame(); });
  }
}

void ReleaseNoiseTunnel() {
  NoiseTunnelState& s = NoiseTunnel;
  delete s.frame;
  delete s.mapUpper;
  delete s.mapLower;
  delete s.texture;
  s.frame = s.mapUpper = s.mapLower = s.texture = nullptr;
}
