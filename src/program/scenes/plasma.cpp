// Quadrant plasma: four pattern functions mirrored into the quarters of a band, animated by palette rotation.
#include "scenes/plasma.h"

#include <cstring>

#include "driver/scene_wait.h"
#include "program_face.h"
#include "player/player.h"
#include "scenes/ext80.h"
#include "scenes/scenes.h"
#include "vga/palette.h"
#include "vga/screen.h"
#include "program_record.h"

PlasmaState Plasma;
PROGRAM_RECORD(Plasma);

namespace {
// Scale of each kind's arguments: kind k is evaluated at (x Kk, y Kk).
Ext80 KindScale(int kind) {
  static const Ext80 scale[5] = {0, Ext80Ratio(2, 100), Ext80Ratio(5, 100), Ext80Ratio(1, 100),
                                 Ext80Ratio(5, 100)};
  return scale[kind];
}

int32_t PatternCell(int x, int y, int kind) {
  float px = static_cast<float>(x * KindScale(kind));
  float py = static_cast<float>(y * KindScale(kind));
  return static_cast<int32_t>(PlasmaValue(px, py, static_cast<uint8_t>(kind)));
}

uint8_t LowByte(int32_t v) {
  return static_cast<uint8_t>(v);
}
}  // namespace

void BuildPlasmaPalette(uint8_t count) {
  for (int i = 1; i <= count; ++i) {
    Ext80 angle = i * Ext80Pi() * 2 / count;
    // Rounded to the nearest integer, ties to even, as the co-processor does by default.
    uint8_t s = static_cast<uint8_t>(static_cast<int32_t>(Ext80NearbyInt(Ext80Sin(angle) * 30)) + 32);
    uint8_t c = static_cast<uint8_t>(static_cast<int32_t>(Ext80NearbyInt(Ext80Cos(angle) * 30)) + 32);
    SetDacEntryBios(static_cast<uint8_t>(i), s, c, s);
    uint8_t* triple = Plasma.paletteMirror + 3 * (i - 1);
    triple[0] = s;
    triple[1] = c;
    triple[2] = s;
  }
}

float PlasmaValue(float x, float y, uint8_t kind) {
  // One evaluation on the co-processor takes its period time.
  ChargeNs(PatternEvalNs);
  const Ext80 pi = Ext80Pi();
  Ext80 X = Ext80(x), Y = Ext80(y), v = 0;
  switch (kind) {
    case 1:
      v = 200 * Ext80Sin(pi * Ext80Sqrt(X * X + Y * Y));
      break;
    case 2:
      v = 128 * Ext80Sin(X) * Ext80Cos(Y);
      break;
    case 3:
      v = (0 - Ext80Abs(X)) * 100 * Ext80Cos(pi * X) * (20 - Ext80Abs(Y)) * Ext80Cos(pi * Y) / 4 + 128;
      break;
    case 4:
      v = 200 * Ext80Cos(Ext80Sin(X * Y));
      break;
    default:
      break;  // no other kind is ever asked for
  }
  return static_cast<float>(v);
}

void DrawPlasmaImage() {
  // Straight into Screen, outer loop over columns: the image grows from both
  // side edges toward the centre. Row 100 is written by both halves; the lower
  // half comes last and stays.
  for (int x = 1; x <= 159; ++x) {
    for (int y = 1; y <= 75; ++y) {
      int32_t v1 = PatternCell(x, y, 1);
      int32_t v2 = PatternCell(x, y, 2);
      int32_t v3 = PatternCell(x, y, 3);
      int32_t v4 = PatternCell(x, y, 4);
      uint16_t ux = static_cast<uint16_t>(x), uy = static_cast<uint16_t>(y);
      PlotNonZero(ux, static_cast<uint16_t>(25 + uy), LowByte(v1));
      PlotNonZero(static_cast<uint16_t>(319 - ux), static_cast<uint16_t>(25 + uy), LowByte(v2));
      PlotNonZero(ux, static_cast<uint16_t>(175 - uy), LowByte(v3));
      PlotNonZero(static_cast<uint16_t>(319 - ux), static_cast<uint16_t>(175 - uy), LowByte(v4));
    }
  }
}

void RotatePlasmaPalette() {
  std::memcpy(Plasma.scratch, Plasma.paletteMirror, 3);
  std::memmove(Plasma.paletteMirror, Plasma.paletteMirror + 3, PlasmaMirrorBytes - 3);
  std::memcpy(Plasma.paletteMirror + PlasmaMirrorBytes - 3, Plasma.scratch, 3);
  OutPort8(PortDacWriteIndex, 1);
  for (int i = 0; i < PlasmaMirrorBytes; ++i) OutPort8(PortDacData, Plasma.paletteMirror[i]);
}

void QuadrantPlasmaScene() {
  BuildPlasmaPalette(255);
  DrawPlasmaImage();  // no keyboard test while drawing, however long it takes
  // Unlatched: during every tick that is a multiple of 3 the rotation runs back
  // to back, during the other two not at all.
  for (;;) {
    bool rotated = false;
    if (SyncTicks.Load() % 3 == 0) {
      RotatePlasmaPalette();
      rotated = true;
    }
    if (EscDown()) return;
    if (SyncTicks.Load() >= PlasmaEndMark) return;
    // A pass that did not rotate changes nothing until the next tick or key.
    if (!rotated) IdleUntilNextEvent();
  }
}
