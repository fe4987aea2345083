// Spiral tunnel: a bouncing, forward-flying spiral over a Real6 noise texture.
#include "scenes/spiral_tunnel.h"

#include <algorithm>
#include <cstring>

#include "driver/scene_wait.h"
#include "program_face.h"
#include "program_record.h"
#include "scenes/scenes.h"
#include "vga/palette.h"

SpiralTunnelState SpiralTunnel;
PROGRAM_RECORD_RELEASED_BY(SpiralTunnel, ReleaseSpiralTunnel);

void FillSineTableReal6(int32_t* sine) {
  const Real6 divisor = Real6FromInt(4095), two = Real6FromInt(2), scale = Real6FromInt(65536);
  const Real6 pi = Real6Pi();
  for (int k = 0; k < SineEntries; ++k)
    sine[k] = Real6Round(Real6Sin(Real6FromInt(k) / divisor * two * pi) * scale);
}

void BuildSpiralTunnel() {
  SpiralTunnelState& s = SpiralTunnel;
  ReleaseSpiralTunnel();  // a second build must not leak the first one's buffers
  s.frame = new WorkBuffer();
  s.mapUpper = new WorkBuffer();
  s.mapLower = new WorkBuffer();
  s.texture = new WorkBuffer();
  FillSineTableReal6(s.sine);
  GenerateNoiseTextureReal6(s.grid, 255, 255, *s.texture, NoisePlain);
  std::memset(s.mapUpper->bytes, 0, PageBytes);
  std::memset(s.mapLower->bytes, 0, PageBytes);
  ProjectTunnel(*s.mapUpper, *s.mapLower, s.sine, true);
  ClearPage(s.frame->bytes);
  SetBlueRamp();
  s.bounceStep = 1;
}

namespace {
// Entries left at (0, 0) are skipped, so their pixels keep an earlier frame's texel. The frame
// offsets wrap in 16 bits, so the half lands in at most two runs of the buffer.
void DrawSpiralHalf(const SpiralTunnelState& s, const uint8_t* map, uint16_t firstByte) {
  uint8_t* frame = s.frame->bytes;
  uint16_t shift = static_cast<uint16_t>(320 * s.bounceOffset);
  uint16_t start = static_cast<uint16_t>(firstByte - shift);
  int beforeWrap = std::min(32000, 65536 - start);
  MapTexels(map, s.angleOffsets, s.depthOffsets, *s.texture, frame + start, beforeWrap, true);
  MapTexels(map + 2 * beforeWrap, s.angleOffsets, s.depthOffsets, *s.texture, frame, 32000 - beforeWrap,
            true);
}
}  // namespace

void RenderSpiralFrame() {
  SpiralTunnelState& s = SpiralTunnel;
  if (s.frame == nullptr) return WaitRetrace();
  s.bounceOffset = static_cast<int16_t>(s.bounceOffset + s.bounceStep);
  if (s.bounceOffset > 30 || s.bounceOffset < -30) s.bounceStep = static_cast<int16_t>(-s.bounceStep);
  for (int k = 0; k < 256; ++k) {
    s.angleOffsets[k] = static_cast<uint16_t>(k);
    s.depthOffsets[k] = static_cast<uint16_t>(256 * ((s.flyPhase + k) & 255));
  }
  DrawSpiralHalf(s, s.mapUpper->bytes, 0);
  DrawSpiralHalf(s, s.mapLower->bytes, 32000);
  WaitRetrace();
  std::memcpy(Screen + SpiralWindowStart, s.frame->bytes + SpiralWindowStart, SpiralWindowBytes);
  ChargeDisplayBytes(SpiralWindowBytes);
  s.flyPhase = static_cast<uint8_t>(s.flyPhase + 10);
}

void ReleaseSpiralTunnel() {
  SpiralTunnelState& s = SpiralTunnel;
  delete s.frame;
  delete s.mapUpper;
  delete s.mapLower;
  delete s.texture;
  s.frame = s.mapUpper = s.mapLower = s.texture = nullptr;
}

void RunSpiralTunnel() {
  try {
    BuildSpiralTunnel();
    FrameLoopUntil(4200, [] { RenderSpiralFrame(); });
  } catch (...) {
    ReleaseSpiralTunnel();  // a run ended from outside still gives the buffers back
    throw;
  }
  ReleaseSpiralTunnel();
}
