// Title scene: its state record and building blocks, exposed for tests and benchmarks.
#pragma once
#include <cstdint>

inline constexpr uint32_t PolarTableBytes = 32000;  // 16,000 entries of (row byte, angle byte)
inline constexpr uint32_t RingTextureBytes = 65536;
inline constexpr int TitleBandFirstRow = 25;
inline constexpr int TitleBurnLastRow = 175;  // the band plus one row

struct TitleState {
  uint8_t* titlePage = nullptr;    // the ray background, 64,000 bytes
  uint8_t* textPage = nullptr;     // text in colour 255, 64,000 bytes
  uint8_t* polarTable = nullptr;   // entry n at bytes 2n (row) and 2n + 1 (angle)
  uint8_t* ringTexture = nullptr;  // 256 x 256 texels
  uint8_t brightness[256]{};       // red + green + blue of the grey each index stands for
  bool operator==(const TitleState&) const = default;
};
extern TitleState Title;

void BuildPolarTable(uint8_t* table);
void BuildRingTexture(uint8_t* texture);
// Grey-blue ramp on the DAC and the brightness table, in one pass.
void SetTitlePalette();
void RenderTitleBackground();
void BurnStep();
// Everything before the first hold: pages, tables, texture, palette, the background on the screen.
void TitleSetUp();
// Gives the four blocks back (nothing happens for those not taken).
void ReleaseTitle();
