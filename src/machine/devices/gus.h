// Substitute GF1 synthesizer (Gravis UltraSound): registers, 1 MB DRAM, 32 voices, stereo output.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "host_face.h"
#include "core/sound.h"

inline constexpr uint32_t Gf1DramBytes = 1u << 20;
// The card's highest register port above its base (DRAM data): a base port leaves room for it.
inline constexpr uint16_t Gf1LastPortOffset = 0x107;

// Voice control bits (register 00h).
inline constexpr uint8_t Gf1VoiceStopped = 0x01;
inline constexpr uint8_t Gf1VoiceStopRequest = 0x02;
inline constexpr uint8_t Gf1Voice16Bit = 0x04;
inline constexpr uint8_t Gf1VoiceLoop = 0x08;
inline constexpr uint8_t Gf1VoiceBidirectional = 0x10;
inline constexpr uint8_t Gf1VoiceWaveIrq = 0x20;
inline constexpr uint8_t Gf1VoiceDecreasing = 0x40;

// Reset register (4Ch) bits.
inline constexpr uint8_t Gf1ResetRun = 0x01;
inline constexpr uint8_t Gf1ResetDacEnable = 0x02;
inline constexpr uint8_t Gf1ResetIrqEnable = 0x04;

struct Gf1Voice {
  uint8_t control = Gf1VoiceStopped | Gf1VoiceStopRequest;
  uint16_t frequency = 0;  // register 01h: bits 15..1 are the step in 1/512 sample
  uint32_t loopStart = 0;  // byte address x 512 + fraction (29 bits)
  uint32_t loopEnd = 0;    // the last byte played, same form
  uint32_t position = 0;   // current position, same form
  uint16_t volume = 0;     // register 09h: bits 15..4 the logarithmic index
  uint8_t pan = 7;         // 0 full left .. 15 full right
  uint8_t rampControl = 0x03;
  uint8_t rampRate = 0, rampStart = 0, rampEnd = 0;
  bool operator==(const Gf1Voice&) const = default;
};

struct Gf1State {
  uint16_t basePort = 0;      // 0: no card installed
  uint8_t mixControl = 0x0B;  // power-on: line out disabled until the driver enables it
  uint8_t voiceSelect = 0;
  uint8_t registerSelect = 0;
  uint8_t reset = 0;          // held in reset at power-on
  uint8_t activeVoices = 14;  // 14..32
  uint16_t dramAddressLow = 0;
  uint8_t dramAddressHigh = 0;
  std::array<Gf1Voice, 32> voices{};
  std::array<uint8_t, Gf1DramBytes> dram{};
  // Resampling from the card's rate to the host's: the last two card frames
  // and how far the host is between them, in 1/HostAudioRateHz of a card period.
  float previous[2] = {0, 0};
  float current[2] = {0, 0};
  uint64_t phase = 0;
  bool operator==(const Gf1State&) const = default;
};
extern Gf1State Gf1;

// Installs the card at basePort (0: none) and attaches its output: a power-on card whose registers
// are ports +000h, +102h..+105h and +107h. Installing again removes the card first; PortBusError (and
// no card) when a port is taken.
void Gf1Install(uint16_t basePort);
// Removes the card from the bus and the sound output.
void Gf1Remove();

// The card's output rate for its active-voice count: 14 voices give 44,100 Hz.
uint32_t Gf1OutputRateHz(uint32_t activeVoices);
// Gain of a current-volume register value (bits 15..4 used; index 0 is silent).
float Gf1VolumeGain(uint16_t volumeRegister);
// Left and right gain of a pan position 0..15 (constant power).
void Gf1PanGains(uint8_t pan, float& left, float& right);
// Renders frames at the host rate into out (adds), advancing the card. Used by
// the machine through the sound source; tests may call it directly.
void Gf1Render(float* stereoAccumulate, size_t frames);
