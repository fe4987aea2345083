// VGA substitute: DAC state machines, input status 1 from the clock, video BIOS services.
#include "devices/vga.h"

#include <cstring>

#include "core/bus.h"
#include "core/machine_time.h"
#include "rebuild.h"

extern "C" const uint8_t Font8x8Blob[];

VgaState Vga;

namespace {

void WriteDacWriteIndex(uint16_t, uint8_t value) {
  Vga.writeIndex = value;
  Vga.writeComponent = 0;
}

void WriteDacReadIndex(uint16_t, uint8_t value) {
  Vga.readIndex = value;
  Vga.readComponent = 0;
}

void WriteDacData(uint16_t, uint8_t value) {
  // The DAC keeps 6 bits per component and takes the entry on the third write.
  Vga.writeLatch[Vga.writeComponent] = value & 63;
  if (++Vga.writeComponent == 3) {
    std::memcpy(Vga.dac[Vga.writeIndex], Vga.writeLatch, 3);
    ++Vga.writeIndex;
    Vga.writeComponent = 0;
  }
}

uint8_t ReadDacData(uint16_t) {
  uint8_t value = Vga.dac[Vga.readIndex][Vga.readComponent];
  if (++Vga.readComponent == 3) {
    ++Vga.readIndex;
    Vga.readComponent = 0;
  }
  return value;
}

uint8_t ReadInputStatus1(uint16_t) {
  // Bit 3: vertical retrace; bit 0: display disabled (true during the retrace too).
  return InRetrace(MachineNowNs()) ? 0x09 : 0x00;
}

void LoadDefaultPalette() {
  // The 16 text colours, then a grey ramp, as the BIOS sets on a mode change.
  static const uint8_t ega[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                     {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                     {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                     {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  std::memset(Vga.dac, 0, sizeof Vga.dac);
  std::memcpy(Vga.dac, ega, sizeof ega);
  for (int i = 0; i < 16; ++i) {
    uint8_t g = static_cast<uint8_t>(i * 63 / 15);
    Vga.dac[16 + i][0] = Vga.dac[16 + i][1] = Vga.dac[16 + i][2] = g;
  }
}

}  // namespace

void VgaInit() {
  Rebuild(Vga);
  LoadDefaultPalette();
  RegisterPort(PortDacReadIndex, {"VGA DAC read index", nullptr, WriteDacReadIndex, nullptr});
  RegisterPort(PortDacWriteIndex, {"VGA DAC write index", nullptr, WriteDacWriteIndex, nullptr});
  RegisterPort(PortDacData, {"VGA DAC data", ReadDacData, WriteDacData, nullptr});
  RegisterPort(PortInputStatus1, {"VGA input status 1", ReadInputStatus1, nullptr, nullptr});
}

uint8_t* DisplayWindow() {
  return Vga.memory.data();
}

uint8_t VideoMode() {
  return Vga.mode;
}

void CaptureFrame(Frame& frame) {
  frame.mode = Vga.mode;
  VgaSnapshot(frame.pixels, frame.dac);
}

void BiosSetVideoMode(uint8_t mode) {
  ChargeNs(BiosCallNs);
  // The host hears of it first, while the old picture is still there.
  if (MachineHost* host = GetMachineHost()) host->OnVideoMode(mode);
  Vga.mode = mode;
  Vga.memory.fill(0);
  LoadDefaultPalette();
  Vga.writeComponent = Vga.readComponent = 0;
  ChargeDisplayBytes(Vga.memory.size());
}

void BiosSetDacRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  // The BIOS routine does the index write and three data writes itself.
  ChargeNs(BiosCallNs + 4 * PortAccessNs);
  Vga.dac[index][0] = red & 63;
  Vga.dac[index][1] = green & 63;
  Vga.dac[index][2] = blue & 63;
}

const uint8_t* BiosFont8x8() {
  return Font8x8Blob;
}

void VgaSnapshot(std::array<uint8_t, 64000>& pixels, std::array<uint8_t, 768>& dac) {
  std::memcpy(pixels.data(), Vga.memory.data(), pixels.size());
  std::memcpy(dac.data(), Vga.dac, dac.size());
}
