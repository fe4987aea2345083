// Mode 13h screen, off-screen pages and the retrace wait.
#pragma once
#include <cstdint>

#include "program_face.h"

// Display memory at A000h: 64,000 bytes shown, 320 per row; the window is 64 KB.
inline uint8_t* const Screen = DisplayWindow();

inline constexpr uint16_t ScreenWidth = 320;
inline constexpr uint16_t ScreenHeight = 200;
inline constexpr uint32_t PageBytes = 64000;

// A 65,536-byte heap area addressed by 16-bit offsets that wrap within it.
struct WorkBuffer {
  uint8_t bytes[65536];
  uint8_t& operator[](uint16_t offset) { return bytes[offset]; }
  const uint8_t& operator[](uint16_t offset) const { return bytes[offset]; }
};

void SetVideoMode(uint8_t mode);
void ClearScreen();
void ClearPage(uint8_t* page);
// Copies 64,000 bytes; charges display time when the destination is Screen.
void CopyPage(const uint8_t* source, uint8_t* destination);
void WaitRetrace();
void PlotNonZero(uint16_t x, uint16_t y, uint8_t colour);
inline int16_t HighWord(int32_t value) {
  return static_cast<int16_t>(value >> 16);
}
