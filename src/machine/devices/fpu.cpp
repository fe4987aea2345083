// The co-processor as a probe sees it. Without one, the no-wait instructions that store the status
// and control words do nothing at all, so memory keeps whatever the program put there: that is how
// programs of the period told an empty socket from a fitted one.
#include "devices/fpu.h"

#include "rebuild.h"

FpuState Fpu;

namespace {
// FNINIT's control word: all exceptions masked, 64-bit precision, round to nearest.
constexpr uint16_t FpuInitialControl = 0x037F;
}  // namespace

void FpuInstall(bool present) {
  Rebuild(Fpu);
  Fpu.present = present;
}

void FpuInit() {
  if (!Fpu.present) return;
  Fpu.status = 0;
  Fpu.control = FpuInitialControl;
}

void FpuStoreStatus(uint16_t* word) {
  if (Fpu.present) *word = Fpu.status;
}

void FpuStoreControl(uint16_t* word) {
  if (Fpu.present) *word = Fpu.control;
}

uint16_t BiosEquipmentList() {
  // Bit 1: a math co-processor is fitted; bits 4-5 = 10b: 80x25 colour display; bit 0 is clear:
  // no diskette drive (the program runs from the hard disk).
  return static_cast<uint16_t>(0x0020 | (Fpu.present ? 0x0002 : 0));
}
