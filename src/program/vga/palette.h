// DAC palette primitives, the three shared ramps and the fade to black.
#pragma once
#include <cstdint>

struct DacColour {
  uint8_t red, green, blue;
  bool operator==(const DacColour&) const = default;
};

void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void SetDacEntryBios(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
DacColour GetDacEntry(uint8_t index);
void LoadPalette(const uint8_t* blob);  // entries 0..254 from a 768-byte blob
void SetBlueRamp();
void SetRedRamp();
void SetGreyBlueRamp();
void FadeToBlack();
