// The glow of the title and the greetings: text blurred over a background, the brighter winning.
#pragma once
#include <cstdint>

inline constexpr int GlowFirstRow = 25, GlowLastRow = 175;
inline constexpr int GlowFirstByte = GlowFirstRow * 320;
inline constexpr int GlowBytes = (GlowLastRow - GlowFirstRow + 1) * 320;

// Bytes GlowFirstByte.. of out get, for each pixel of rows 25..175, the mean of five text
// pixels from firstTap on (read linearly, so at the row ends they come from the next row)
// if its brightness is above the background pixel's, else the background pixel.
// out[0..GlowBytes) are those rows; brightness has one value per colour; firstTap is -4..0.
void GlowPass(const uint8_t* text, const uint8_t* background, const uint16_t* brightness, int firstTap,
              uint8_t* out);
// The same pass without the copy: the kept result, valid until the next call.
const uint8_t* GlowPassKept(const uint8_t* text, const uint8_t* background, const uint16_t* brightness,
                            int firstTap);
