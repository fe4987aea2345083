// Keyboard controller data port: the most recent scan code, polled by the program.
#include "platform/keyboard.h"

#include <atomic>

#include "platform/bus.h"
#include "platform/clock_internal.h"

namespace {
// Keeps a single scan code with no queue, so a newer code replaces an unread one, and reading the
// port does not clear it.
struct KeyboardState {
  std::atomic<uint8_t> lastScanCode{0};
};
KeyboardState Keyboard;

uint8_t ReadKeyboardData(void*, uint16_t) {
  return Keyboard.lastScanCode.load(std::memory_order_relaxed);
}
}  // namespace

void KeyboardInit() {
  Keyboard.lastScanCode = 0;
  PortHandlers h{};
  h.in8 = ReadKeyboardData;
  RegisterPorts(PortKeyboardData, PortKeyboardData, h);
}

void KeyboardPostScanCode(uint8_t code) {
  Keyboard.lastScanCode.store(code, std::memory_order_relaxed);
  // Comes after the store, so the new code is in place before an idling foreground is woken.
  ClockWakeForeground();
}

uint8_t KeyboardLastScanCode() {
  return Keyboard.lastScanCode.load(std::memory_order_relaxed);
}
