// The settings parsers of DOS tools (declared for hosts in host_face.h): a hexadecimal port, the GUS's
// ULTRASND and the Sound Blaster's BLASTER variable. Kept out of the devices, which only take a port.
#pragma once
#include "host_face.h"
