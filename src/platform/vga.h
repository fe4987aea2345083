// The VGA substitute: 64 KB display window, DAC, input status 1 and the video BIOS.
#pragma once
#include <array>
#include <cstdint>

struct VgaState {
  std::array<uint8_t, 65536> memory{};  // segment A000h; the first 64,000 bytes are shown in mode 13h
  uint8_t dac[256][3]{};                // 6-bit components
  uint8_t writeIndex = 0;
  uint8_t writeComponent = 0;  // 0..2 within the triple being written
  uint8_t writeLatch[3]{};     // the triple as it arrives; the entry changes on the third write
  uint8_t readIndex = 0;
  uint8_t readComponent = 0;
  uint8_t mode = 0x03;
};
extern VgaState Vga;

inline constexpr uint16_t PortDacReadIndex = 0x3C7;
inline constexpr uint16_t PortDacWriteIndex = 0x3C8;
inline constexpr uint16_t PortDacData = 0x3C9;
inline constexpr uint16_t PortInputStatus1 = 0x3DA;

void VgaInit();  // power-on state, ports registered

// Video BIOS (int 10h).
void BiosSetVideoMode(uint8_t mode);                                               // AH=00h
void BiosSetDacRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);  // AX=1010h
// The 8x8 character bitmaps of characters 0..127 (F000:FA6E).
const uint8_t* BiosFont8x8();

// Copies the visible state for a host (Screen through the DAC).
void VgaSnapshot(std::array<uint8_t, 64000>& pixels, std::array<uint8_t, 768>& dac);
// A 6-bit DAC component as 8 bits for display.
inline uint8_t DacTo8Bit(uint8_t c) {
  return static_cast<uint8_t>((c * 255 + 31) / 63);
}
