// PNG output of frames (libpng).
#pragma once
#include <cstdint>
#include <string>

#include "host/output_file.h"
#include "host_face.h"

// Encodes an 8-bit RGB image into an opened output (not committed); false when a write failed.
bool WritePngTo(OutputFile& out, const uint8_t* rgb, int width, int height);
// Writes an 8-bit RGB image to path, in place only once complete; false, with the one line that
// says why in *error, when it cannot be written.
bool WritePngRgb(const std::string& path, const uint8_t* rgb, int width, int height,
                 std::string* error = nullptr);
// Converts a frame through its DAC (6-bit to 8-bit) to 320x200 RGB.
void FrameToRgb(const Frame& frame, uint8_t* rgb320x200);
bool WriteFramePng(const std::string& path, const Frame& frame, std::string* error = nullptr);
