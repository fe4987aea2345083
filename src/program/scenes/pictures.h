// Picture scenes: the jitter state record and copy helpers, exposed for tests.
#pragma once
#include <cstdint>

inline constexpr uint32_t WidePictureBytes = 320 * 130;  // PictureA and PictureB
inline constexpr uint16_t WidePictureOffset = 40 * 320 - 3;
inline constexpr int32_t PictureBEndMark = 1300;
inline constexpr int32_t PictureCEndMark = 3020;

struct PicturesState {
  uint16_t pictureBJitter = 0;  // 0, 1, 2: PictureB's row offset, reset by each PictureBScene
  uint16_t creditsJitter = 0;   // 0..4: PictureD's diagonal offset, never reset
  bool operator==(const PicturesState&) const = default;
};
extern PicturesState Pictures;

// Copies a 320x130 picture to Screen as one linear block from offset.
void CopyWidePicture(const uint8_t* picture, uint16_t offset);
// Copies rows 0..rows-1 of a width-wide picture to Screen with its top-left at (left, top).
void CopyPictureRect(const uint8_t* picture, int width, int rows, int left, int top);
