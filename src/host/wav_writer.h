// Streaming 16-bit stereo WAV writer.
#pragma once
#include <cstdint>
#include <string>

#include "host/output_file.h"

struct WavWriter {
  OutputFile out;
  uint64_t frames = 0;
  uint32_t rateHz = 44100;
};
// path "-" is standard output. False when the file cannot be created (the reason:
// OutputErrorText(wav.out)).
bool WavOpen(WavWriter& wav, const std::string& path, uint32_t rateHz);
// A failed write is remembered and reported by WavClose.
void WavAppend(WavWriter& wav, const int16_t* stereo, size_t frames);
// Fixes the header sizes (on a pipe the header already says "as long as the stream goes") and puts
// the file in place; false when any write, the close or the rename failed.
bool WavClose(WavWriter& wav);
bool WavIsOpen(const WavWriter& wav);
