// Mode 13h screen operations; every write to display memory is charged to the clock.
#include "vga/screen.h"

#include <cstring>

#include "program_face.h"

void SetVideoMode(uint8_t mode) {
  BiosSetVideoMode(mode);
}

void ClearScreen() {
  std::memset(Screen, 0, PageBytes);
  ChargeDisplayBytes(PageBytes);
}

void ClearPage(uint8_t* page) {
  std::memset(page, 0, PageBytes);
  if (page == Screen) ChargeDisplayBytes(PageBytes);
}

void CopyPage(const uint8_t* source, uint8_t* destination) {
  std::memmove(destination, source, PageBytes);
  if (destination == Screen) ChargeDisplayBytes(PageBytes);
}

void WaitRetrace() {
  // The loop on bit 3 of input status 1 ends at the start of the next retrace;
  // the clock moves there directly instead of spinning through every read.
  InPort8(PortInputStatus1);
  WaitNextRetraceStart();
}

void PlotNonZero(uint16_t x, uint16_t y, uint8_t colour) {
  uint16_t offset = static_cast<uint16_t>(y * 320 + x);
  Screen[offset] = colour == 0 ? 255 : colour;
  ChargeDisplayBytes(1);
}
