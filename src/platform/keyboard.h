// Keyboard controller data port 60h: the last scan code the keyboard sent (set 1).
#pragma once
#include <cstdint>

inline constexpr uint16_t PortKeyboardData = 0x60;
inline constexpr uint8_t ScanEsc = 0x01;
inline constexpr uint8_t ScanBreakBit = 0x80;

void KeyboardInit();
// Hosts feed key events in (any thread). Wakes a foreground idling for an event.
void KeyboardPostScanCode(uint8_t code);
uint8_t KeyboardLastScanCode();
