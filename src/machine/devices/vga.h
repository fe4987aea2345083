// The VGA substitute: 64 KB display window, DAC, input status 1 and the video BIOS.
#pragma once
#include <array>
#include <cstdint>

#include "host_face.h"

struct VgaState {
  std::array<uint8_t, 65536> memory{};  // segment A000h; the first 64,000 bytes are shown in mode 13h
  uint8_t dac[256][3]{};                // 6-bit components
  uint8_t writeIndex = 0;
  uint8_t writeComponent = 0;  // 0..2 within the triple being written
  uint8_t writeLatch[3]{};     // the triple as it arrives; the entry changes on the third write
  uint8_t readIndex = 0;
  uint8_t readComponent = 0;
  uint8_t mode = 0x03;
  bool operator==(const VgaState&) const = default;
};
extern VgaState Vga;

void VgaInit();  // power-on state, ports registered

// Copies the visible state for a host (Screen through the DAC).
void VgaSnapshot(std::array<uint8_t, 64000>& pixels, std::array<uint8_t, 768>& dac);
