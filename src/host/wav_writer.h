// Streaming 16-bit stereo WAV writer.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct WavWriter {
  std::FILE* file = nullptr;
  uint64_t frames = 0;
  uint32_t rateHz = 44100;
  bool seekable = true;  // false on a pipe: the header says "as long as the stream goes"
  bool failed = false;   // a write went wrong: closing reports it
};
// path "-" is standard output.
bool WavOpen(WavWriter& wav, const std::string& path, uint32_t rateHz);
void WavAppend(WavWriter& wav, const int16_t* stereo, size_t frames);  // a failed write shows at WavClose
bool WavClose(WavWriter& wav);                                         // fixes the header sizes
