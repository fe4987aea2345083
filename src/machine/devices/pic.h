// The interrupt controller, as the program sees the master 8259: IRQ lines 0..7 on vectors 8..15, one
// request kept per line while the foreground has interrupts disabled (delivered, lowest line first,
// when it enables them again), and the end-of-interrupt command on port 20h.
#pragma once
#include <cstdint>

#include "program_face.h"

inline constexpr uint8_t PicLines = 8;
inline constexpr uint8_t PicFirstVector = 8;
inline constexpr uint8_t IrqTimer = 0;

struct PicState {
  uint8_t requests = 0;   // one bit per line: raised while interrupts were disabled
  uint32_t eoiCount = 0;  // end-of-interrupt commands seen on port 20h
  bool operator==(const PicState&) const = default;
};
extern PicState Pic;

// Power-on: no requests; port 20h registered; connected to the CPU's interrupt line.
void PicInit();
// A device raises its line at timeNs: the handler runs now when interrupts are enabled, else the
// request waits for them.
void PicRaiseIrq(uint8_t line, uint64_t timeNs);
