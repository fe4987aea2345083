// The player's GUS driver: short synchronous port sequences on the card at GusDriver.port.
#include "player/gus_driver.h"

#include "player/module.h"
#include "program_face.h"
#include "program_record.h"

// Drives the sound card through ports relative to GusDriver.port, which GusInit sets before it
// resets the card and tests its memory. A register is reached by writing its number to a select
// port and then its value to a data port, so the two writes must stay together. Voice registers
// act on the voice GusSelectVoice chose last; the note, offset, period and volume functions rely
// on that choice and do not make it. Sample addresses come from Module, where the loader stores
// them as it uploads the data.
GusDriverState GusDriver;
PROGRAM_RECORD(GusDriver);

namespace {
enum : uint16_t {
  PortMixControl = 0x000,
  PortVoiceSelect = 0x102,
  PortRegisterSelect = 0x103,
  PortData16 = 0x104,
  PortData8 = 0x105,
  PortDram = 0x107,
};
// Loop start, loop end and position each take two registers: the one named here holds the high
// part, the next number the low part.
enum : uint8_t {
  RegVoiceControl = 0x00,
  RegFrequency = 0x01,
  RegLoopStart = 0x02,
  RegLoopEnd = 0x04,
  RegVolume = 0x09,
  RegPosition = 0x0A,
  RegPan = 0x0C,
  RegRampControl = 0x0D,
  RegDramLow = 0x43,
  RegDramHigh = 0x44,
  RegReset = 0x4C,
};
constexpr uint8_t VoiceStop = 0x03;
constexpr uint8_t VoiceStopForSetup = 0x02;
constexpr uint8_t VoiceRunLooped = 0x08;
constexpr uint8_t VoiceRunOnce = 0x00;

uint16_t At(uint16_t offset) {
  return static_cast<uint16_t>(GusDriver.port + offset);
}

// The latch freezes both halves, so the low and high byte belong to the same count.
uint16_t ReadPitCount() {
  OutPort8(PortPitControl, 0x00);  // latch channel 0
  uint8_t low = InPort8(PortPitChannel0);
  uint8_t high = InPort8(PortPitChannel0);
  return static_cast<uint16_t>(low | (high << 8));
}
}  // namespace

void GusSelectVoice(uint8_t voice) {
  OutPort8(At(PortVoiceSelect), voice);
}

void GusWrite8(uint8_t reg, uint8_t value) {
  OutPort8(At(PortRegisterSelect), reg);
  OutPort8(At(PortData8), value);
}

void GusWrite16(uint8_t reg, uint16_t value) {
  OutPort8(At(PortRegisterSelect), reg);
  OutPort16(At(PortData16), value);
}

void GusPoke(uint8_t addressHigh, uint16_t addressLow, uint8_t value) {
  GusWrite16(RegDramLow, addressLow);
  GusWrite8(RegDramHigh, addressHigh);
  OutPort8(At(PortDram), value);
}

uint8_t GusPeek(uint8_t addressHigh, uint16_t addressLow) {
  GusWrite16(RegDramLow, addressLow);
  GusWrite8(RegDramHigh, addressHigh);
  return InPort8(At(PortDram));
}

void GusUpload(const uint8_t* source, uint8_t addressHigh, uint16_t addressLow, uint16_t count) {
  // The card has no auto-increment: every byte sets its own address.
  bool was = DisableInterrupts();
  // The timer handler uses the same select port, so an interrupt inside this loop could redirect a
  // byte.
  for (uint16_t i = 0; i < count; ++i) {
    GusWrite16(RegDramLow, addressLow);
    GusWrite8(RegDramHigh, addressHigh);
    OutPort8(At(PortDram), source[i]);
    // The low word wraps into the high byte: after 0:FFFFh comes 1:0000h.
    if (++addressLow == 0) ++addressHigh;
  }
  RestoreInterrupts(was);
}

// Splits the address at bit 7: 12345h gives 0246h in reg and 8A00h in reg + 1.
void GusSetAddress(uint8_t reg, uint32_t address) {
  GusWrite16(reg, static_cast<uint16_t>(address >> 7));
  GusWrite16(static_cast<uint8_t>(reg + 1), static_cast<uint16_t>(address << 9));
}

uint16_t GusFrequencyValue(uint16_t period) {
  if (period == 0) return 0;
  // A mix rate of 0 would divide by zero. At 44100, period 428 gives 80 * 512 / 428 = 95, doubled
  // to 190.
  uint32_t rate = GusDriver.mixRate ? GusDriver.mixRate : 44100;
  // Both divisions truncate, so notes come out a little flat, as on the card's own drivers.
  return static_cast<uint16_t>((3546836u / rate) * 512u / period * 2u);
}

void GusSetPeriod(uint16_t period) {
  if (period == 0) return;
  GusWrite16(RegFrequency, GusFrequencyValue(period));
}

uint16_t GusVolumeValue(uint16_t level) {
  // Piecewise steps along the card's logarithmic scale; AA00h is the floor of every non-zero level.
  if (level == 0) return 0x0000;
  // Level 15 gives CAD0h, 58 gives E9C0h and 64 gives EB70h.
  if (level <= 15) return static_cast<uint16_t>(0xAA00 + level * 0x230);
  if (level <= 31) return static_cast<uint16_t>(0xCD00 + (level - 16) * 0x110);
  if (level <= 47) return static_cast<uint16_t>(0xDE00 + (level - 32) * 0x80);
  if (level <= 58) return static_cast<uint16_t>(0xE600 + (level - 48) * 0x60);
  if (level <= 64) return static_cast<uint16_t>(0xE9C0 + (level - 58) * 0x48);
  return 0xAA00;
}

void GusSetVolume(uint16_t level) {
  GusWrite16(RegVolume, GusVolumeValue(level));
}

void GusDelay() {
  // About six timer clocks, measured on channel 0; leaves it in mode 2 at reload B4B4h.
  OutPort8(PortPitControl, 0x34);
  OutPort8(PortPitChannel0, 0xB4);
  OutPort8(PortPitChannel0, 0xB4);
  // The reload has just restarted the count near B4B4h, so subtracting 6 does not wrap below zero.
  uint16_t target = static_cast<uint16_t>(ReadPitCount() - 6);
  while (ReadPitCount() > target) {
  }
}

void GusReset() {
  GusWrite8(RegReset, 0x00);
  OutPort8(At(PortMixControl), 0x09);
  // Holds the reset for at least 3001 * 6 timer clocks, about 15 ms.
  for (int i = 0; i < 3001; ++i) GusDelay();
  GusWrite8(RegReset, 0x07);
  for (uint8_t voice = 0; voice < 32; ++voice) {
    GusSelectVoice(voice);
    GusWrite8(RegVoiceControl, VoiceStop);
    GusWrite8(RegRampControl, 0x03);
    GusDelay();
    // The card changes these two registers itself while it runs, so both are written again after a
    // delay to make the stop hold.
    GusWrite8(RegVoiceControl, VoiceStop);
    GusWrite8(RegRampControl, 0x03);
  }
}

bool GusInit(uint16_t port) {
  GusDriver.port = port;
  GusReset();
  // Only card memory can hold this byte, so reading it back tells whether a card answers at the
  // port.
  GusPoke(0, 0, 0x42);
  bool present = GusPeek(0, 0) == 0x42;
  for (uint8_t voice = 0; voice < 32; ++voice) {
    GusSelectVoice(voice);
    GusWrite8(RegVoiceControl, VoiceStop);
  }
  return present;
}

void GusStartVoice(uint8_t channel, uint8_t sample, uint16_t period) {
  const SampleInfo& s = Module.samples[sample % MaxSamples];
  // The voice stops before its addresses change and runs again only once they are all set.
  GusWrite8(RegVoiceControl, VoiceStopForSetup);
  GusSetPeriod(period);
  GusWrite8(RegPan, ChannelPan[channel & 3]);
  if (s.looped) {
    GusSetAddress(RegLoopStart, s.loopStartAddress);
    GusSetAddress(RegLoopEnd, s.endAddress);
    // A looped sample still starts at its beginning and plays up to the loop end before it first
    // wraps.
    GusSetAddress(RegPosition, s.startAddress);
    GusWrite8(RegVoiceControl, VoiceRunLooped);
  } else {
    GusSetAddress(RegLoopStart, s.startAddress);
    GusSetAddress(RegLoopEnd, s.endAddress);
    GusSetAddress(RegPosition, s.startAddress);
    GusWrite8(RegVoiceControl, VoiceRunOnce);
  }
}

// Has to follow GusStartVoice, which would move the position back to the sample's start; the loop
// bounds stay as that call set them.
void GusSetOffset(uint8_t sample, uint16_t offset) {
  const SampleInfo& s = Module.samples[sample % MaxSamples];
  GusSetAddress(RegPosition, s.startAddress + offset);
  GusWrite8(RegVoiceControl, s.looped ? VoiceRunLooped : VoiceRunOnce);
}
