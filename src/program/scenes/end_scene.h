// End scene: the letter strips and their drop offsets, exposed for tests.
#pragma once
#include <cstdint>

inline constexpr int EndPictureWidth = 160;
inline constexpr int EndPictureHeight = 43;
inline constexpr int EndLeft = 85;
inline constexpr int EndTop = 80;
inline constexpr int EndStripCount = 6;
inline constexpr int EndDropSteps = 11;

struct EndStrip {
  uint16_t firstColumn, lastColumn;
};
// Adjacent letters share their boundary column.
inline constexpr EndStrip EndStrips[EndStripCount] = {{0, 30},   {30, 52},   {52, 78},
                                                      {78, 105}, {105, 126}, {126, 159}};

struct EndSceneState {
  uint16_t drop[3]{};  // rows strips 2, 3 and 4 have been lowered by
  bool operator==(const EndSceneState&) const = default;
};
extern EndSceneState EndWord;

// Copies columns first..last of the end picture's 43 rows to Screen at (85, 80 + drop).
void DrawEndStrip(uint16_t firstColumn, uint16_t lastColumn, uint16_t drop);
