// PNG output of frames (libpng).
#pragma once
#include <cstdint>
#include <string>

#include "host_face.h"

// Writes an 8-bit RGB image; false when the file cannot be written.
bool WritePngRgb(const std::string& path, const uint8_t* rgb, int width, int height);
// Converts a frame through its DAC (6-bit to 8-bit) to 320x200 RGB.
void FrameToRgb(const Frame& frame, uint8_t* rgb320x200);
bool WriteFramePng(const std::string& path, const Frame& frame);
