// Building the machine for a host, where the sound card's port comes from the user.
#pragma once
#include <string>

#include "host_face.h"

// Builds the machine from config, as MachineInit does. "" when every device took its ports; otherwise
// the bus's one line naming the register that was refused and the one that has the port (a card put
// where a built-in device sits), and the machine must be built again, with that device left out.
std::string TryMachineInit(const MachineConfig& config);
