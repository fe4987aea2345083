// Opening countdown: the strip copy, exposed for tests.
#pragma once
#include <cstdint>

inline constexpr int CountdownStripWidth = 90;
inline constexpr int CountdownStripHeight = 20;
inline constexpr int CountdownLeft = 230;
inline constexpr int CountdownTop = 180;

// Copies one whole 90x20 strip, index 0 included, to the bottom-right corner of Screen.
void DrawCountdownStrip(const uint8_t* image);
