// The virtual PC as a whole, for hosts and tests: the host face and every layer of the machine core.
// Layers, bottom up: machine time; the sound mixer and the scheduler; interrupts; the clock; the port
// bus; the devices (PIT, VGA, keyboard, co-processor, GUS, DAC, Sound Blaster); DOS and BIOS services; the build.
#pragma once
#include "host_face.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/dac_port.h"
#include "platform/dos.h"
#include "platform/fpu.h"
#include "platform/gus.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/machine_time.h"
#include "platform/pit.h"
#include "platform/scheduler.h"
#include "platform/sound.h"
#include "platform/sound_blaster.h"
#include "platform/vga.h"
