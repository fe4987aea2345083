// The port bus: every device register access of the program goes through here.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

// Handlers a device registers for a range of ports. A device that has no
// 16-bit write handler receives 16-bit writes as low byte to port, high byte to port + 1.
struct PortHandlers {
  void* context = nullptr;
  uint8_t (*in8)(void* context, uint16_t port) = nullptr;
  void (*out8)(void* context, uint16_t port, uint8_t value) = nullptr;
  void (*out16)(void* context, uint16_t port, uint16_t value) = nullptr;
};

void RegisterPorts(uint16_t first, uint16_t last, const PortHandlers& handlers);
void UnregisterPorts(uint16_t first, uint16_t last);
void ResetPortBus();  // no devices, no recorder

// Foreground accesses charge PortAccessNs each; inside an interrupt handler they are free.
void OutPort8(uint16_t port, uint8_t value);
void OutPort16(uint16_t port, uint16_t value);
uint8_t InPort8(uint16_t port);

enum class PortOp : uint8_t { Out8, Out16, In8 };
struct PortEvent {
  PortOp op;
  uint16_t port;
  uint16_t value;  // written, or read back
  bool operator==(const PortEvent&) const = default;
};
// Tests attach a recorder to assert exact access sequences; null detaches.
void AttachPortRecorder(std::vector<PortEvent>* recorder);

// A port number as DOS settings and tools write it: one to four hexadecimal
// digits, not zero. False for anything else.
bool ParseHexPort(std::string_view text, uint16_t& port);
