// The virtual PC as a whole: start-up and reset of every device and of the clock.
#pragma once
#include <cstdint>

#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/costs.h"
#include "platform/dac_port.h"
#include "platform/dos.h"
#include "platform/gus.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/pit.h"
#include "platform/sound.h"
#include "platform/sound_blaster.h"
#include "platform/vga.h"

struct MachineConfig {
  ClockMode mode = ClockMode::Headless;
  DosTime startTime{};  // headless default 00:00:00.00; real time: the host's clock
  DosDate startDate{};
  MachineHost* host = nullptr;
  // The sound devices the host installs (0: none). The GUS and the Sound Blaster
  // both live at 220h by default: a host picks one of them.
  uint16_t gusBasePort = 0x220;  // the GF1 synthesizer's base port
  uint16_t dacPort = 0;          // an 8-bit DAC on one port (378h on a parallel port)
  uint16_t sbBasePort = 0;       // a Sound Blaster DSP's base port
};

// Resets every device, the vectors and the clock to power-on state.
void MachineInit(const MachineConfig& config);
// Detaches the host and stops real-time driving.
void MachineShutdown();
