// Interrupt vectors, interrupts-disabled sections, and values shared with a handler.
#pragma once
#include <cstdint>
#include <mutex>

using InterruptHandler = void (*)();

// DOS get/set interrupt vector (functions 35h and 25h).
InterruptHandler DosGetVector(uint8_t vector);
void DosSetVector(uint8_t vector, InterruptHandler handler);

// CLI / STI. DisableInterrupts returns the previous interrupt-enable state.
bool DisableInterrupts();
void RestoreInterrupts(bool wasEnabled);
bool InterruptsEnabled();

// The default vector-8 handler: the BIOS tick (time of day count, end of interrupt).
void BiosTimerTick();
uint32_t BiosTickCount();

// A 32-bit value written by an interrupt handler and read by the foreground.
// In real time the handler runs ahead of the present inside the audio
// callback, so a stored value becomes visible to the foreground only when
// machine time reaches the timestamp of the interrupt that stored it.
class SharedInt32 {
 public:
  void Store(int32_t value);  // interrupt side (or before the handler exists)
  int32_t Load();             // foreground: the value as of the foreground's time
  int32_t Peek() const;       // the newest value, whatever its time (the handler itself, tests)
  void Reset(int32_t value = 0);

 private:
  static constexpr int History = 64;
  struct Entry {
    uint64_t timeNs;
    int32_t value;
  };
  mutable std::mutex lock_;
  Entry ring_[History]{};
  uint32_t count_ = 0;  // entries written since reset
  int32_t newest_ = 0;
};
