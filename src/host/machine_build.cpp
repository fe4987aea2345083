// The machine's build with the bus's refusal of a taken port turned into a line for the user.
#include "host/machine_build.h"

#include <stdexcept>

std::string TryMachineInit(const MachineConfig& config) {
  try {
    MachineInit(config);
  } catch (const std::logic_error& e) {
    // The bus's refusal of a port (a logic_error; its own type lies behind the host face).
    return e.what();
  }
  return "";
}
