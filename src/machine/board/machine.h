// The virtual PC as a whole, for hosts and tests: the host face and every layer of the machine core.
// Layers, bottom up: machine time; the sound mixer and the scheduler; interrupts; the clock; the port
// bus; the devices (interrupt controller, PIT, VGA, keyboard, co-processor, GUS, DAC, Sound Blaster); DOS and BIOS services; the build.
#pragma once
#include "host_face.h"
#include "core/bus.h"
#include "core/clock.h"
#include "devices/dac_port.h"
#include "services/dos.h"
#include "devices/fpu.h"
#include "devices/gus.h"
#include "core/interrupts.h"
#include "devices/keyboard.h"
#include "core/machine_time.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "core/scheduler.h"
#include "core/sound.h"
#include "devices/sound_blaster.h"
#include "devices/vga.h"
