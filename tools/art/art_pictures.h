// The generators of every picture, palette and text blob; each returns the raw bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "art_common.h"

// Seven-segment strip of six equal digits, 90 x 20, indices 0 and 1.
std::vector<uint8_t> MakeCountdownStrip(int digit);
PaletteBlob MakeCountdownPalette();

std::vector<uint8_t> MakePictureA();  // 320 x 130 + palette
std::vector<uint8_t> MakePictureB();  // 320 x 130 + palette
std::vector<uint8_t> MakePictureC();  // 200 x 64
PaletteBlob MakePictureCPalette();
std::vector<uint8_t> MakePictureD();    // 200 x 75, shown under the grey-blue ramp
std::vector<uint8_t> MakePictureE();    // 80 x 64, shown under the grey-blue ramp and the end palette
std::vector<uint8_t> MakeEndPicture();  // 160 x 43 + palette

// The fire ramp of the end scene; PictureE is designed against it too.
PaletteBlob MakeEndPalette();
// Entry i = (i div 4, i div 4, i mod 64), the ramp the credits are shown under.
PaletteBlob GreyBlueRamp();

// Converts the readable sources; an empty result means the source was malformed (reported on stderr).
std::vector<uint8_t> MakeFont(const std::string& glyphSheetPath);
std::vector<uint8_t> MakeGreetings(const std::string& listPath);
// The 8x16 text-mode set, code page 437 places 0..255, from the 8x8 set and rules (4,096 bytes).
std::vector<uint8_t> MakeTextFont(const std::vector<uint8_t>& font8x8);
