// Streaming 16-bit stereo WAV writer: header first, sizes patched on close.
#include "host/wav_writer.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Header(uint8_t* h, uint32_t rate, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, 2);
  Put32(h + 24, rate);
  Put32(h + 28, rate * 4);
  Put16(h + 32, 4);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
}
}  // namespace

// The largest data size the header can state; also what a stream of unknown length says.
constexpr uint32_t MaxDataBytes = 0xFFFFFFD0u;

std::string WavLimitText(uint32_t rateHz) {
  uint64_t s = WavMaxFrames / (rateHz ? rateHz : 1);
  char text[96];
  std::snprintf(text, sizeof text, "a WAV holds at most %llu:%02llu:%02llu of sound at %u Hz (4 GiB)",
                static_cast<unsigned long long>(s / 3600), static_cast<unsigned long long>(s / 60 % 60),
                static_cast<unsigned long long>(s % 60), rateHz);
  return text;
}

bool WavOpen(WavWriter& wav, const std::string& path, uint32_t rateHz) {
  wav.frames = 0;
  wav.rateHz = rateHz;
  if (!OutputOpen(wav.out, path)) return false;
  uint8_t h[44];
  Header(h, rateHz, wav.out.seekable ? 0 : MaxDataBytes);
  return OutputWrite(wav.out, h, 44);
}

bool WavIsOpen(const WavWriter& wav) {
  return wav.out.file != nullptr;
}

void WavAppend(WavWriter& wav, const int16_t* stereo, size_t frames) {
  if (!wav.out.file || wav.out.error) return;
  // Past the header's limit the file could not say how long it is: it ends there, as a failure.
  bool over = wav.out.seekable && frames > WavMaxFrames - wav.frames;
  if (over) frames = static_cast<size_t>(WavMaxFrames - wav.frames);
  if constexpr (std::endian::native == std::endian::little) {
    // The samples are already in the file's byte order.
    if (!OutputWrite(wav.out, stereo, frames * 4)) return;
  } else {
    uint8_t buf[4096];
    size_t i = 0;
    while (i < frames * 2) {
      size_t n = 0;
      for (; n + 2 <= sizeof buf && i < frames * 2; ++i, n += 2)
        Put16(buf + n, static_cast<uint16_t>(stereo[i]));
      if (!OutputWrite(wav.out, buf, n)) return;
    }
  }
  wav.frames += frames;
  if (over) OutputFail(wav.out, EFBIG, WavLimitText(wav.rateHz));
}

bool WavClose(WavWriter& wav) {
  if (!wav.out.file) return false;
  if (wav.out.seekable) {
    uint8_t h[44];
    uint64_t bytes = wav.frames * 4;
    Header(h, wav.rateHz, bytes > MaxDataBytes ? MaxDataBytes : static_cast<uint32_t>(bytes));
    if (OutputSeek(wav.out, 0)) OutputWrite(wav.out, h, 44);
  }
  return OutputCommit(wav.out);
}
