// The player's GUS driver: register and memory access, reset and detection, period and volume conversion.
#pragma once
#include <cstdint>

struct GusDriverState {
  uint16_t port = 0x220;     // base port, set by GusInit
  uint16_t mixRate = 44100;  // the card's output rate with 14 voices, used by the frequency formula
  bool operator==(const GusDriverState&) const = default;
};
extern GusDriverState GusDriver;

// Pan per player channel: 0 full left, 15 full right.
inline constexpr uint8_t ChannelPan[4] = {4, 12, 12, 4};

void GusSelectVoice(uint8_t voice);
void GusWrite8(uint8_t reg, uint8_t value);
void GusWrite16(uint8_t reg, uint16_t value);
void GusPoke(uint8_t addressHigh, uint16_t addressLow, uint8_t value);
uint8_t GusPeek(uint8_t addressHigh, uint16_t addressLow);
// Copies count bytes to card memory at addressHigh:addressLow with interrupts disabled.
void GusUpload(const uint8_t* source, uint8_t addressHigh, uint16_t addressLow, uint16_t count);
// A byte address to a register pair in the card's address form (fraction 0).
void GusSetAddress(uint8_t reg, uint32_t address);

// Frequency-control value for an Amiga period (0 for period 0, which writes nothing).
uint16_t GusFrequencyValue(uint16_t period);
void GusSetPeriod(uint16_t period);
// Current-volume register value for a channel volume (0..64; anything else is the floor).
uint16_t GusVolumeValue(uint16_t level);
void GusSetVolume(uint16_t level);

void GusDelay();
void GusReset();
bool GusInit(uint16_t port);

// Note start and sample offset on the selected voice, with the addresses of sample index `sample`.
void GusStartVoice(uint8_t channel, uint8_t sample, uint16_t period);
void GusSetOffset(uint8_t sample, uint16_t offset);
