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
// The most a WAV header can describe: 1,073,741,812 stereo frames (4 GiB of 16-bit samples), at 44,100
// Hz 24,347 s (6:45:47). A file that would hold more is refused when it gets there; a stream on a pipe,
// whose header says "as long as it goes", has no limit.
inline constexpr uint64_t WavMaxFrames = 0xFFFFFFD0u / 4;
// "a WAV holds at most 6:45:47 of sound at 44,100 Hz (4 GiB)", the limit in words.
std::string WavLimitText(uint32_t rateHz);

// path "-" is standard output. False when the file cannot be created (the reason:
// OutputErrorText(wav.out)).
bool WavOpen(WavWriter& wav, const std::string& path, uint32_t rateHz);
// A failed write is remembered and reported by WavClose.
void WavAppend(WavWriter& wav, const int16_t* stereo, size_t frames);
// Fixes the header sizes (on a pipe the header already says "as long as the stream goes") and puts
// the file in place; false when any write, the close or the rename failed.
bool WavClose(WavWriter& wav);
bool WavIsOpen(const WavWriter& wav);
