// The terminal a player reads its keys from: raw input without echo, restored on every way out.
#pragma once
#include <cstddef>
#include <cstdint>

// Takes keys from fd one at a time, without echo (Ctrl+C and Ctrl+Z still signal). False, and
// nothing changed, when fd is not a terminal or the program runs in the background.
bool TerminalEnterRaw(int fd);
// Puts the terminal back as it was; safe to call again, and from a signal handler.
void TerminalRestore();
bool TerminalIsRaw();
// Columns of the terminal on fd (80 when it does not say).
int TerminalColumns(int fd);

// Keys as a player knows them: printable characters as themselves, the arrows above 255.
enum : int { KeyNone = 0, KeyUp = 256, KeyDown, KeyRight, KeyLeft };

// Turns the bytes a terminal sends into keys; escape sequences (ESC [ C, ESC O D, ESC [ 1 ; 5 C)
// become one key or none, so they never reach the player as stray characters.
struct KeyDecoder {
  int state = 0;  // 0 text, 1 after ESC, 2 inside a sequence
};
int DecodeKey(KeyDecoder& decoder, uint8_t byte);

// Waits up to timeoutMs for keys on the raw terminal; fills keys, returns how many.
size_t TerminalReadKeys(KeyDecoder& decoder, int timeoutMs, int* keys, size_t maxKeys);
