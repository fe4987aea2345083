// DAC palette: port-level entry access, blob loading, the shared ramps, the fade.
#include "vga/palette.h"

#include "program_face.h"
#include "vga/screen.h"

// Programs the VGA DAC through its index and data ports. An index write followed by red, green and
// blue sets one entry, and the DAC then steps to the next by itself, so LoadPalette and the ramps
// send the index once and stream. Triples must stay whole, or later components slip out of place.
void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  OutPort8(PortDacWriteIndex, index);
  OutPort8(PortDacData, red);
  OutPort8(PortDacData, green);
  OutPort8(PortDacData, blue);
}

void SetDacEntryBios(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  BiosSetDacRegister(index, red, green, blue);
}

DacColour GetDacEntry(uint8_t index) {
  OutPort8(PortDacReadIndex, index);
  DacColour c;
  c.red = InPort8(PortDacData);
  c.green = InPort8(PortDacData);
  c.blue = InPort8(PortDacData);
  return c;
}

void LoadPalette(const uint8_t* blob) {
  // 255 entries: entry 255 keeps whatever it held.
  OutPort8(PortDacWriteIndex, 0);
  for (int k = 0; k < 255; ++k) {
    OutPort8(PortDacData, blob[3 * k]);
    OutPort8(PortDacData, blob[3 * k + 1]);
    OutPort8(PortDacData, blob[3 * k + 2]);
  }
}

namespace {
// Calls entry with 0 to 255 in ascending order, matching the DAC's own stepping.
template <class Entry>
void StreamRamp(Entry entry) {
  OutPort8(PortDacWriteIndex, 0);
  for (int i = 0; i < 256; ++i) {
    DacColour c = entry(i);
    OutPort8(PortDacData, c.red);
    OutPort8(PortDacData, c.green);
    OutPort8(PortDacData, c.blue);
  }
}
uint8_t U8(int v) {
  return static_cast<uint8_t>(v);
}
}  // namespace

void SetBlueRamp() {
  // i / 4 brings 0..255 down to the DAC's 0..63, four neighbouring entries to a level.
  StreamRamp([](int i) { return DacColour{0, 0, U8(i / 4)}; });
}

void SetRedRamp() {
  StreamRamp([](int i) { return DacColour{U8(i / 4), 0, 0}; });
}

void SetGreyBlueRamp() {
  // Blue is sent as i itself; the DAC keeps its low 6 bits, so blue climbs four times.
  StreamRamp([](int i) { return DacColour{U8(i / 4), U8(i / 4), U8(i)}; });
}

// Keeps no copy of the palette: each step reads the DAC back and lowers every non-zero component
// by one. A level of 10 is black after 10 steps, while 63 takes 63. Entry 0 is left alone.
void FadeToBlack() {
  for (int step = 0; step < 64; ++step) {
    WaitRetrace();
    for (int i = 1; i <= 255; ++i) {
      DacColour c = GetDacEntry(static_cast<uint8_t>(i));
      if (c.red > 0) --c.red;
      if (c.green > 0) --c.green;
      if (c.blue > 0) --c.blue;
      SetDacEntry(static_cast<uint8_t>(i), c.red, c.green, c.blue);
    }
  }
}
