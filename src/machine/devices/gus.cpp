// Substitute GF1 synthesizer: port handlers, voice stepping with interpolation, log volume, pan, resampling.
#include "devices/gus.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/bus.h"
#include "core/machine_time.h"
#include "rebuild.h"

Gf1State Gf1;

namespace {

constexpr uint32_t DramMask = Gf1DramBytes - 1;

// Register numbers as the driver selects them on +103h.
enum : uint8_t {
  RegVoiceControl = 0x00,
  RegFrequency = 0x01,
  RegLoopStartHigh = 0x02,
  RegLoopStartLow = 0x03,
  RegLoopEndHigh = 0x04,
  RegLoopEndLow = 0x05,
  RegRampRate = 0x06,
  RegRampStart = 0x07,
  RegRampEnd = 0x08,
  RegVolume = 0x09,
  RegPositionHigh = 0x0A,
  RegPositionLow = 0x0B,
  RegPan = 0x0C,
  RegRampControl = 0x0D,
  RegActiveVoices = 0x0E,
  RegDramLow = 0x43,
  RegDramHigh = 0x44,
  RegReset = 0x4C,
};

struct Gf1Tables {
  float volume[4096];
  float panLeft[16];
  float panRight[16];
  Gf1Tables() {
    // 0.0235 dB a step, 96 dB over the 12-bit index; index 0 is silence.
    volume[0] = 0.0f;
    for (int i = 1; i < 4096; ++i) volume[i] = static_cast<float>(std::pow(1.002709201, -(4095.0 - i)));
    for (int p = 0; p < 16; ++p) {
      double n = p < 7 ? (p - 7) / 7.0 : (p - 7) / 8.0;
      double a = (n + 1.0) * 3.14159265358979323846 / 4.0;
      panLeft[p] = static_cast<float>(std::cos(a));
      panRight[p] = static_cast<float>(std::sin(a));
    }
  }
};
const Gf1Tables Tables;

struct Gf1Source : SoundSource {
  void Render(float* out, size_t frames) override { Gf1Render(out, frames); }
};
Gf1Source Source;

bool IsWordRegister(uint8_t reg) {
  switch (reg) {
    case RegFrequency:
    case RegLoopStartHigh:
    case RegLoopStartLow:
    case RegLoopEndHigh:
    case RegLoopEndLow:
    case RegVolume:
    case RegPositionHigh:
    case RegPositionLow:
    case RegDramLow:
      return true;
    default:
      return false;
  }
}

// The high register holds address bits 19..7 in its bits 12..0; the low one
// bits 6..0 in 15..9 and the fraction below: together, address x 512 + fraction.
uint32_t SetHigh(uint32_t address, uint16_t value) {
  return (uint32_t{value & 0x1FFFu} << 16) | (address & 0xFFFF);
}
uint32_t SetLow(uint32_t address, uint16_t value) {
  return (address & 0x1FFF0000u) | value;
}

uint16_t ReadWordRegister(uint8_t reg) {
  const Gf1Voice& v = Gf1.voices[Gf1.voiceSelect];
  switch (reg) {
    case RegFrequency:
      return v.frequency;
    case RegLoopStartHigh:
      return static_cast<uint16_t>(v.loopStart >> 16);
    case RegLoopStartLow:
      return static_cast<uint16_t>(v.loopStart);
    case RegLoopEndHigh:
      return static_cast<uint16_t>(v.loopEnd >> 16);
    case RegLoopEndLow:
      return static_cast<uint16_t>(v.loopEnd);
    case RegVolume:
      return v.volume;
    case RegPositionHigh:
      return static_cast<uint16_t>(v.position >> 16);
    case RegPositionLow:
      return static_cast<uint16_t>(v.position);
    case RegDramLow:
      return Gf1.dramAddressLow;
    default:
      return 0;
  }
}

void WriteWordRegister(uint8_t reg, uint16_t value) {
  SoundCatchUp();
  Gf1Voice& v = Gf1.voices[Gf1.voiceSelect];
  switch (reg) {
    case RegFrequency:
      v.frequency = value;
      break;
    case RegLoopStartHigh:
      v.loopStart = SetHigh(v.loopStart, value);
      break;
    case RegLoopStartLow:
      v.loopStart = SetLow(v.loopStart, value);
      break;
    case RegLoopEndHigh:
      v.loopEnd = SetHigh(v.loopEnd, value);
      break;
    case RegLoopEndLow:
      v.loopEnd = SetLow(v.loopEnd, value);
      break;
    case RegVolume:
      v.volume = value;
      break;
    case RegPositionHigh:
      v.position = SetHigh(v.position, value);
      break;
    case RegPositionLow:
      v.position = SetLow(v.position, value);
      break;
    case RegDramLow:
      Gf1.dramAddressLow = value;
      break;
    default:
      break;
  }
}

void WriteByteRegister(uint8_t reg, uint8_t value) {
  SoundCatchUp();
  Gf1Voice& v = Gf1.voices[Gf1.voiceSelect];
  switch (reg) {
    case RegVoiceControl:
      // The wave-interrupt pending bit (7) is the chip's own; nothing raises it here.
      v.control = value & 0x7F;
      break;
    case RegRampRate:
      v.rampRate = value;
      break;
    case RegRampStart:
      v.rampStart = value;
      break;
    case RegRampEnd:
      v.rampEnd = value;
      break;
    case RegPan:
      v.pan = value & 0x0F;
      break;
    case RegRampControl:
      v.rampControl = value;
      break;
    case RegActiveVoices: {
      uint8_t n = static_cast<uint8_t>((value & 31) + 1);
      Gf1.activeVoices = n < 14 ? 14 : n;
      break;
    }
    case RegDramHigh:
      Gf1.dramAddressHigh = value & 0x0F;
      break;
    case RegReset:
      Gf1.reset = value & 0x07;
      if (!(value & Gf1ResetRun)) {
        // Held in reset: every voice stops where it is.
        for (Gf1Voice& each : Gf1.voices) each.control |= Gf1VoiceStopped | Gf1VoiceStopRequest;
      }
      break;
    default:
      break;
  }
}

uint32_t DramAddress() {
  return ((uint32_t{Gf1.dramAddressHigh} << 16) | Gf1.dramAddressLow) & DramMask;
}

void WritePort(uint16_t port, uint8_t value) {
  uint16_t offset = static_cast<uint16_t>(port - Gf1.basePort);
  uint8_t reg = Gf1.registerSelect;
  switch (offset) {
    case 0x000:
      SoundCatchUp();
      Gf1.mixControl = value;
      break;
    case 0x102:
      Gf1.voiceSelect = value & 31;
      break;
    case 0x103:
      Gf1.registerSelect = value;
      break;
    case 0x104:
      // A byte to +104h is the low half of a word register.
      if (IsWordRegister(reg))
        WriteWordRegister(reg, static_cast<uint16_t>((ReadWordRegister(reg) & 0xFF00) | value));
      break;
    case 0x105:
      // A byte to +105h is the high half of a word register, or a byte register's value.
      if (IsWordRegister(reg)) {
        WriteWordRegister(reg, static_cast<uint16_t>((ReadWordRegister(reg) & 0x00FF) | (value << 8)));
      } else {
        WriteByteRegister(reg, value);
      }
      break;
    case 0x107:
      Gf1.dram[DramAddress()] = value;
      break;
    default:
      break;
  }
}

void WritePort16(uint16_t port, uint16_t value) {
  if (static_cast<uint16_t>(port - Gf1.basePort) == 0x104 && IsWordRegister(Gf1.registerSelect)) {
    WriteWordRegister(Gf1.registerSelect, value);
    return;
  }
  WritePort(port, static_cast<uint8_t>(value));
  WritePort(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t ReadPort(uint16_t port) {
  uint16_t offset = static_cast<uint16_t>(port - Gf1.basePort);
  uint8_t reg = Gf1.registerSelect;
  // Reads use the register number with bit 7 set (80h voice control, 8Ah position, ...).
  uint8_t readReg = static_cast<uint8_t>(reg & 0x7F);
  switch (offset) {
    case 0x102:
      return Gf1.voiceSelect;
    case 0x103:
      return reg;
    case 0x104:
      return reg >= 0x80 && IsWordRegister(readReg) ? static_cast<uint8_t>(ReadWordRegister(readReg)) : 0;
    case 0x105: {
      if (reg < 0x80) return reg == RegReset ? Gf1.reset : 0;
      if (IsWordRegister(readReg)) return static_cast<uint8_t>(ReadWordRegister(readReg) >> 8);
      const Gf1Voice& v = Gf1.voices[Gf1.voiceSelect];
      switch (readReg) {
        case RegVoiceControl:
          return v.control;
        case RegPan:
          return v.pan;
        case RegRampControl:
          return v.rampControl;
        case RegActiveVoices:
          return static_cast<uint8_t>(0xC0 | (Gf1.activeVoices - 1));
        default:
          return 0;
      }
    }
    case 0x107:
      return Gf1.dram[DramAddress()];
    default:
      return 0xFF;
  }
}

// Moves a running voice on by its step; loops, turns round or stops at the ends.
void StepVoice(Gf1Voice& v) {
  uint32_t step = v.frequency >> 1;
  // The end address is the last byte played: the voice leaves it one whole byte later.
  uint32_t start = v.loopStart;
  uint32_t boundary = v.loopEnd + 512;
  uint32_t length = boundary > start ? boundary - start : 0;
  if (!(v.control & Gf1VoiceDecreasing)) {
    v.position += step;
    if (v.position < boundary) return;
    if (!(v.control & Gf1VoiceLoop) || length == 0) {
      v.position = v.loopEnd;
      v.control |= Gf1VoiceStopped;
      return;
    }
    uint32_t over = (v.position - boundary) % length;
    if (v.control & Gf1VoiceBidirectional) {
      v.control |= Gf1VoiceDecreasing;
      v.position = boundary - 1 - over;
    } else {
      v.position = start + over;
    }
    return;
  }
  if (v.position >= start + step) {
    v.position -= step;
    return;
  }
  if (!(v.control & Gf1VoiceLoop) || length == 0) {
    v.position = start;
    v.control |= Gf1VoiceStopped;
    return;
  }
  uint32_t over = (start - (v.position - step)) % length;
  if (v.control & Gf1VoiceBidirectional) {
    v.control = static_cast<uint8_t>(v.control & ~Gf1VoiceDecreasing);
    v.position = start + over;
  } else {
    v.position = boundary - 1 - over;
  }
}

// The voices that sound during one render call, with their gains: volume and
// pan cannot change inside a call (every register write renders up to itself first).
struct MixVoice {
  Gf1Voice* voice;
  float left, right;
};
struct MixList {
  MixVoice voices[32];
  int count = 0;
  bool audible = false;
};

void PrepareMix(MixList& mix) {
  mix.count = 0;
  mix.audible = (Gf1.reset & Gf1ResetDacEnable) && !(Gf1.mixControl & 0x02);
  if (!(Gf1.reset & Gf1ResetRun)) return;
  for (uint32_t i = 0; i < Gf1.activeVoices; ++i) {
    Gf1Voice& v = Gf1.voices[i];
    if (v.control & (Gf1VoiceStopped | Gf1VoiceStopRequest)) continue;
    float g = Tables.volume[v.volume >> 4] * (1.0f / 128.0f);
    mix.voices[mix.count++] = MixVoice{&v, g * Tables.panLeft[v.pan], g * Tables.panRight[v.pan]};
  }
}

// The voice's sample at a position: linear interpolation towards the next byte in memory, as the
// chip does. Every step is exact in a float (the sum is a multiple of 1/512 below 2^9), so this is
// (s0 x (512 - f) + s1 x f) / 512 for the fraction f, which the block mix below works out in integers.
float VoiceSample(const uint8_t* dram, uint32_t position) {
  uint32_t address = position >> 9;
  float s0 = static_cast<int8_t>(dram[address & DramMask]);
  float s1 = static_cast<int8_t>(dram[(address + 1) & DramMask]);
  return s0 + (s1 - s0) * static_cast<float>(position & 511) * (1.0f / 512.0f);
}

// One frame at the card's own rate: every running voice, mixed.
void CardFrame(const MixList& mix, float& left, float& right) {
  left = 0.0f;
  right = 0.0f;
  for (int i = 0; i < mix.count; ++i) {
    Gf1Voice& v = *mix.voices[i].voice;
    if (v.control & Gf1VoiceStopped) continue;  // reached its end earlier in this call
    float s = VoiceSample(Gf1.dram.data(), v.position);
    left += s * mix.voices[i].left;
    right += s * mix.voices[i].right;
    StepVoice(v);
  }
  // Output is heard only with the DAC enabled in the reset register and line out on in mix control.
  if (!mix.audible) {
    left = 0.0f;
    right = 0.0f;
  }
}

struct RegisterPortOf {
  uint16_t offset;
  const char* name;
};
constexpr RegisterPortOf Gf1Ports[] = {
    {0x000, "GUS mix control"},      {0x102, "GUS voice select"},      {0x103, "GUS register select"},
    {0x104, "GUS data low (+104h)"}, {0x105, "GUS data high (+105h)"}, {0x107, "GUS DRAM data"},
};

// How many steps from here on land strictly inside the loop's ends, so that
// StepVoice would only add or subtract the step (more than any block when the step is 0).
uint64_t StepsClearOfEnds(const Gf1Voice& v, uint32_t step) {
  constexpr uint64_t Always = ~uint64_t{0};
  if (!(v.control & Gf1VoiceDecreasing)) {
    uint32_t boundary = v.loopEnd + 512;
    if (v.position >= boundary) return 0;
    return step ? (boundary - 1 - v.position) / step : Always;
  }
  if (v.position < v.loopStart + step) return 0;
  return step ? (v.position - v.loopStart) / step : Always;
}

// Adds n frames of a voice that meets no loop end into a stereo block and returns the position
// after them: s x gain for each, s from VoiceSample. Four frames at a time where SSE2 is there,
// with the interpolation in integers, s0 x (512 - f) + s1 x f, one multiply-add per frame: the
// float of that sum times gain / 512 is the same number, rounded once, as VoiceSample's s times gain.
uint32_t MixRun(const uint8_t* dram, uint32_t position, uint32_t delta, bool down, float gainLeft,
                float gainRight, float* block, size_t n) {
  size_t j = 0;
#if defined(__SSE2__)
  // The run's highest address: both bytes of every frame must lie in DRAM without wrapping.
  uint32_t highest = down || n == 0 ? position : position + static_cast<uint32_t>(n - 1) * delta;
  if ((highest >> 9) < DramMask) {
    const __m128 left = _mm_set1_ps(gainLeft * (1.0f / 512.0f)),
                 right = _mm_set1_ps(gainRight * (1.0f / 512.0f));
    const __m128i fractionMask = _mm_set1_epi32(511), whole = _mm_set1_epi32(512);
    __m128i positions =
        _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(position)),
                      _mm_setr_epi32(0, static_cast<int32_t>(delta), static_cast<int32_t>(2 * delta),
                                     static_cast<int32_t>(3 * delta)));
    const __m128i advance = _mm_set1_epi32(static_cast<int32_t>(4 * delta));
    for (; j + 4 <= n; j += 4) {
      // The byte pair (s0, s1) of each frame in one 16-bit read.
      uint16_t pair[4];
      for (int f = 0; f < 4; ++f) std::memcpy(&pair[f], dram + ((position + f * delta) >> 9), 2);
      position += 4 * delta;
      __m128i bytes =
          _mm_setr_epi16(static_cast<int16_t>(pair[0]), static_cast<int16_t>(pair[1]),
                         static_cast<int16_t>(pair[2]), static_cast<int16_t>(pair[3]), 0, 0, 0, 0);
      __m128i samples = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);  // s0, s1 of each frame, signed
      __m128i fraction = _mm_and_si128(positions, fractionMask);
      __m128i weights = _mm_or_si128(_mm_sub_epi32(whole, fraction), _mm_slli_epi32(fraction, 16));
      __m128 s = _mm_cvtepi32_ps(_mm_madd_epi16(samples, weights));
      positions = _mm_add_epi32(positions, advance);
      __m128 l = _mm_mul_ps(s, left), r = _mm_mul_ps(s, right);
      float* b = block + 2 * j;
      _mm_storeu_ps(b, _mm_add_ps(_mm_loadu_ps(b), _mm_unpacklo_ps(l, r)));
      _mm_storeu_ps(b + 4, _mm_add_ps(_mm_loadu_ps(b + 4), _mm_unpackhi_ps(l, r)));
    }
  }
#else
  (void)down;
#endif
  for (; j < n; ++j, position += delta) {
    float s = VoiceSample(dram, position);
    block[2 * j] += s * gainLeft;
    block[2 * j + 1] += s * gainRight;
  }
  return position;
}

// One voice over n frames at the card's rate, added into a stereo block with
// the same arithmetic as CardFrame. The voice is worked on in a local copy, and
// the frames between loop ends run without the end tests.
void RenderVoice(Gf1Voice& voice, float gainLeft, float gainRight, bool audible, float* block, size_t n) {
  Gf1Voice v = voice;
  const uint8_t* dram = Gf1.dram.data();
  const uint32_t step = v.frequency >> 1;
  size_t k = 0;
  while (k < n && !(v.control & Gf1VoiceStopped)) {
    uint64_t clear = StepsClearOfEnds(v, step);
    size_t run = clear < n - k ? static_cast<size_t>(clear) : n - k;
    const bool down = v.control & Gf1VoiceDecreasing;
    const uint32_t delta = down ? 0u - step : step;  // wraps: subtracting the step
    uint32_t position = v.position;
    if (audible) {
      position = MixRun(dram, position, delta, down, gainLeft, gainRight, block + 2 * k, run);
    } else {
      position += static_cast<uint32_t>(run) * delta;
    }
    v.position = position;
    k += run;
    if (k == n) break;
    // The step that meets an end: loop, turn round or stop.
    if (audible) {
      float s = VoiceSample(dram, v.position);
      block[2 * k] += s * gainLeft;
      block[2 * k + 1] += s * gainRight;
    }
    StepVoice(v);
    ++k;
  }
  voice = v;
}

}  // namespace

uint32_t Gf1OutputRateHz(uint32_t activeVoices) {
  if (activeVoices < 14) activeVoices = 14;
  if (activeVoices > 32) activeVoices = 32;
  return static_cast<uint32_t>(1'000'000.0 / (1.619695497 * activeVoices));
}

float Gf1VolumeGain(uint16_t volumeRegister) {
  return Tables.volume[volumeRegister >> 4];
}

void Gf1PanGains(uint8_t pan, float& left, float& right) {
  left = Tables.panLeft[pan & 15];
  right = Tables.panRight[pan & 15];
}

void Gf1Render(float* out, size_t frames) {
  uint32_t cardRate = Gf1OutputRateHz(Gf1.activeVoices);
  MixList mix;
  PrepareMix(mix);
  if (cardRate == HostAudioRateHz) {
    // A voice at a time over a block: each voice adds into the block in the
    // same order as a frame-by-frame mix, so the sums are the same to the bit.
    constexpr size_t BlockFrames = 256;
    float block[2 * BlockFrames];
    for (size_t done = 0; done < frames; done += BlockFrames) {
      size_t n = frames - done < BlockFrames ? frames - done : BlockFrames;
      std::fill_n(block, 2 * n, 0.0f);
      for (int i = 0; i < mix.count; ++i)
        RenderVoice(*mix.voices[i].voice, mix.voices[i].left, mix.voices[i].right, mix.audible, block, n);
      float* o = out + 2 * done;
      for (size_t k = 0; k < 2 * n; ++k) o[k] += block[k];
    }
    return;
  }
  // Another voice count, another rate: linear interpolation between card frames.
  for (size_t i = 0; i < frames; ++i) {
    float t = static_cast<float>(Gf1.phase) / static_cast<float>(HostAudioRateHz);
    out[2 * i] += Gf1.previous[0] + (Gf1.current[0] - Gf1.previous[0]) * t;
    out[2 * i + 1] += Gf1.previous[1] + (Gf1.current[1] - Gf1.previous[1]) * t;
    Gf1.phase += cardRate;
    while (Gf1.phase >= HostAudioRateHz) {
      Gf1.phase -= HostAudioRateHz;
      Gf1.previous[0] = Gf1.current[0];
      Gf1.previous[1] = Gf1.current[1];
      CardFrame(mix, Gf1.current[0], Gf1.current[1]);
    }
  }
}

void Gf1Install(uint16_t basePort) {
  if (Gf1.basePort) Gf1Remove();
  Rebuild(Gf1);
  if (basePort == 0 || basePort > 0xFFFF - Gf1LastPortOffset) return;
  PortRegistration ports[std::size(Gf1Ports)];
  for (size_t i = 0; i < std::size(Gf1Ports); ++i) {
    const RegisterPortOf& r = Gf1Ports[i];
    ports[i] = {static_cast<uint16_t>(basePort + r.offset), {r.name, ReadPort, WritePort, nullptr}};
    if (r.offset == 0x104) ports[i].handler.out16 = WritePort16;  // a word register in one access
  }
  RegisterPortGroup(ports, std::size(ports));  // a refusal leaves the card uninstalled
  Gf1.basePort = basePort;
  AttachSoundSource(&Source);
}

void Gf1Remove() {
  if (!Gf1.basePort) return;
  for (const RegisterPortOf& r : Gf1Ports) UnregisterPort(static_cast<uint16_t>(Gf1.basePort + r.offset));
  DetachSoundSource(&Source);
  Gf1.basePort = 0;
}

bool Gf1Running() {
  return Gf1.basePort != 0 && (Gf1.reset & 1) != 0;
}
