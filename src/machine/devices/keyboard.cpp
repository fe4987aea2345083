// Keyboard controller data port: the most recent scan code, polled by the program.
#include "devices/keyboard.h"

#include <atomic>

#include "core/bus.h"
#include "core/clock.h"

namespace {
std::atomic<uint8_t> LastScanCode{0};

uint8_t ReadKeyboardData(void*, uint16_t) {
  return LastScanCode.load(std::memory_order_relaxed);
}
}  // namespace

void KeyboardInit() {
  LastScanCode = 0;
  RegisterPort(PortKeyboardData, {"keyboard data", nullptr, ReadKeyboardData, nullptr, nullptr});
}

void KeyboardPostScanCode(uint8_t code) {
  LastScanCode.store(code, std::memory_order_relaxed);
  ClockWakeForeground();
}

uint8_t KeyboardLastScanCode() {
  return LastScanCode.load(std::memory_order_relaxed);
}
