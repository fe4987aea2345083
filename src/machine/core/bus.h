// The port bus: every device register access of the program goes through here. One handler per port,
// named after the register it stands for; a bounded table that refuses overlaps and exhaustion.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host_face.h"

// The handler of one port. A port with no 16-bit write handler receives a
// 16-bit write as the low byte to the port and the high byte to port + 1.
struct PortHandler {
  const char* name = nullptr;  // the register, e.g. "VGA DAC write index"
  uint8_t (*in8)(uint16_t port) = nullptr;
  void (*out8)(uint16_t port, uint8_t value) = nullptr;
  void (*out16)(uint16_t port, uint16_t value) = nullptr;
  bool operator==(const PortHandler&) const = default;
};

// A registration the bus refuses: a port another handler already has, or no slot left.
struct PortBusError : std::logic_error {
  using std::logic_error::logic_error;
};

enum class PortOp : uint8_t { Out8, Out16, In8 };
struct PortEvent {
  PortOp op;
  uint16_t port;
  uint16_t value;  // written, or read back
  bool operator==(const PortEvent&) const = default;
};

// The handlers by slot; the ports' slots and the byte accesses' part of each slot are in
// PortDispatch (program_face.h), one array per field, for the inline accesses. A slot without a
// byte routine (slot 0 among them) has the empty port's there, so that an access never tests for one.
struct BusState {
  PortHandler handlers[PortHandlerSlots + 1]{};  // slot 0: nothing there (reads FFh, writes ignored)
  std::vector<PortEvent>* recorder = nullptr;
  bool operator==(const BusState&) const = default;
};
extern BusState Bus;

// Gives port its handler; throws PortBusError when the port has one already or every slot is taken.
void RegisterPort(uint16_t port, const PortHandler& handler);
// A device's registers: all of them, or (throwing PortBusError) none.
struct PortRegistration {
  uint16_t port;
  PortHandler handler;
};
void RegisterPortGroup(const PortRegistration* registrations, size_t count);
// Frees the port's slot (nothing when it has no handler).
void UnregisterPort(uint16_t port);
// The name of the port's handler, or null.
const char* PortHandlerName(uint16_t port);
int PortHandlersInUse();
void ResetPortBus();  // no devices, no recorder

// Tests attach a recorder to assert exact access sequences; null detaches.
void AttachPortRecorder(std::vector<PortEvent>* recorder);
