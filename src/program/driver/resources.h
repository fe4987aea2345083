// The blobs linked into the program, read in place.
#pragma once
#include <cstdint>

extern "C" {
// Declares the linked-in data blobs and names fixed places inside them, so pictures and palettes
// are read without copying. The views are plain pointers that carry no length, and their offsets
// hold only while the blobs keep exactly this layout. The constants give sizes at compile time,
// which the extern size variables cannot.
extern const uint8_t ModuleImageBlob[];
extern const uint8_t MainDataBlob[];
extern const uint8_t PictureABlob[];
extern const uint8_t PictureBBlob[];
extern const uint8_t EndPictureBlob[];
extern const uint8_t Font8x8Blob[];
extern const uint8_t GreetingsTextBlob[];
extern const uint32_t ModuleImageSize;
extern const uint32_t MainDataSize;
extern const uint32_t PictureASize;
extern const uint32_t PictureBSize;
extern const uint32_t EndPictureSize;
extern const uint32_t Font8x8Size;
extern const uint32_t GreetingsTextSize;
}

inline constexpr uint32_t ModuleImageBytes = 24688;
inline constexpr uint32_t MainDataBytes = 41656;
inline constexpr uint32_t PictureBytes320x130 = 42368;
inline constexpr uint32_t EndPictureBytes = 7648;

// Named views into the blobs, as the scenes use them.
inline const uint8_t* const ModuleImage = ModuleImageBlob;
inline const uint8_t* const CountdownOnes = MainDataBlob + 0;
// Each digit takes 1800 bytes; the zeros follow the palette, at 5400 + 768 = 6168.
inline const uint8_t* const CountdownTwos = MainDataBlob + 1800;
inline const uint8_t* const CountdownThrees = MainDataBlob + 3600;
inline const uint8_t* const CountdownPalette = MainDataBlob + 5400;
inline const uint8_t* const CountdownZeros = MainDataBlob + 6168;
inline const uint8_t* const PictureD = MainDataBlob + 7968;
inline const uint8_t* const PictureE = MainDataBlob + 22968;
inline const uint8_t* const PictureC = MainDataBlob + 28088;
// PictureC fills 12,800 bytes from 28088; 768 palette bytes from 40888 then end at 41656, which is
// MainDataBytes.
inline const uint8_t* const PictureCPalette = MainDataBlob + 40888;
inline const uint8_t* const PictureA = PictureABlob;
// The 320 x 130 = 41,600 pixel bytes come first, and 768 palette bytes bring the total to 42,368.
inline const uint8_t* const PictureAPalette = PictureABlob + 41600;
inline const uint8_t* const PictureB = PictureBBlob;
inline const uint8_t* const PictureBPalette = PictureBBlob + 41600;
inline const uint8_t* const EndPicture = EndPictureBlob;
inline const uint8_t* const EndPicturePalette = EndPictureBlob + 6880;
// 30 greeting lines, each ended by a line feed.
inline const char* const GreetingsText = reinterpret_cast<const char*>(GreetingsTextBlob);
