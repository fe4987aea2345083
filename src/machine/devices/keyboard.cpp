// Keyboard controller data port: the most recent scan code, polled by the program.
#include "devices/keyboard.h"

#include "core/bus.h"

namespace {
uint8_t LastScanCode = 0;  // outside the device records: a host posts it between builds too

uint8_t ReadKeyboardData(uint16_t) {
  return LastScanCode;
}
}  // namespace

void KeyboardInit() {
  LastScanCode = 0;
  RegisterPort(PortKeyboardData, {"keyboard data", ReadKeyboardData, nullptr, nullptr});
}

void KeyboardPostScanCode(uint8_t code) {
  LastScanCode = code;
}

uint8_t KeyboardLastScanCode() {
  return LastScanCode;
}
