// The port bus: dispatch by port number, costs, and the test recorder.
#include "core/bus.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "core/machine_time.h"
#include "rebuild.h"

namespace {
// The empty port: reads float high, writes go nowhere.
uint8_t ReadNothing(void*, uint16_t) {
  return 0xFF;
}
void WriteNothing(void*, uint16_t, uint8_t) {}
}  // namespace

constexpr BusState::BusState() {
  std::fill(std::begin(in8Of), std::end(in8Of), ReadNothing);
  std::fill(std::begin(out8Of), std::end(out8Of), WriteNothing);
}

constinit BusState Bus;

namespace {
const PortHandler& At(uint16_t port) {
  return Bus.handlers[Bus.slotOfPort[port]];
}

std::string Hex(uint16_t port) {
  char text[8];
  std::snprintf(text, sizeof text, "%Xh", port);
  return text;
}

void Record(PortOp op, uint16_t port, uint16_t value) {
  if (Bus.recorder) Bus.recorder->push_back({op, port, value});
}

void Out8Raw(uint16_t port, uint8_t value) {
  const uint8_t slot = Bus.slotOfPort[port];
  Bus.out8Of[slot](Bus.contextOf[slot], port, value);
}

uint8_t InPort8Raw(uint16_t port) {
  const uint8_t slot = Bus.slotOfPort[port];
  return Bus.in8Of[slot](Bus.contextOf[slot], port);
}

void SetSlot(int slot, const PortHandler& h) {
  Bus.handlers[slot] = h;
  Bus.contextOf[slot] = h.context;
  Bus.in8Of[slot] = h.in8 ? h.in8 : ReadNothing;
  Bus.out8Of[slot] = h.out8 ? h.out8 : WriteNothing;
}
}  // namespace

void RegisterPort(uint16_t port, const PortHandler& handler) {
  const char* name = handler.name ? handler.name : "unnamed";
  if (uint8_t slot = Bus.slotOfPort[port])
    throw PortBusError("port " + Hex(port) + " (" + name + ") is taken by " + Bus.handlers[slot].name);
  for (int slot = 1; slot <= PortHandlerSlots; ++slot) {
    PortHandler& h = Bus.handlers[slot];
    if (h.name) continue;
    PortHandler named = handler;
    named.name = name;
    SetSlot(slot, named);
    Bus.slotOfPort[port] = static_cast<uint8_t>(slot);
    return;
  }
  throw PortBusError("port " + Hex(port) + " (" + name + "): all " + std::to_string(PortHandlerSlots) +
                     " port handler slots are taken");
}

void RegisterPortGroup(const PortRegistration* registrations, size_t count) {
  size_t done = 0;
  try {
    for (; done < count; ++done) RegisterPort(registrations[done].port, registrations[done].handler);
  } catch (const PortBusError&) {
    while (done > 0) UnregisterPort(registrations[--done].port);
    throw;
  }
}

void UnregisterPort(uint16_t port) {
  uint8_t slot = Bus.slotOfPort[port];
  if (!slot) return;
  SetSlot(slot, PortHandler{});
  Bus.slotOfPort[port] = 0;
}

const char* PortHandlerName(uint16_t port) {
  return Bus.handlers[Bus.slotOfPort[port]].name;
}

int PortHandlersInUse() {
  int n = 0;
  for (int slot = 1; slot <= PortHandlerSlots; ++slot) n += Bus.handlers[slot].name != nullptr;
  return n;
}

void ResetPortBus() {
  Rebuild(Bus);
  PortAccessPath &= static_cast<uint8_t>(~PortAccessRecorded);
}

void AttachPortRecorder(std::vector<PortEvent>* recorder) {
  Bus.recorder = recorder;
  if (recorder) {
    PortAccessPath |= PortAccessRecorded;
  } else {
    PortAccessPath &= static_cast<uint8_t>(~PortAccessRecorded);
  }
}

// A handler's accesses (tens of thousands a machine second) cost nothing and, with no recorder, are
// one byte tested, a lookup and a jump. The foreground's charge and the recorder are kept out of line.
namespace {
bool Unrecorded() {
  return !Bus.recorder;
}

[[gnu::noinline]] void OutPort8Charged(uint16_t port, uint8_t value) {
  ChargeNs(PortAccessNs);
  if (Unrecorded()) return Out8Raw(port, value);
  Record(PortOp::Out8, port, value);
  Out8Raw(port, value);
}

[[gnu::noinline]] uint8_t InPort8Charged(uint16_t port) {
  ChargeNs(PortAccessNs);
  if (Unrecorded()) return InPort8Raw(port);
  uint8_t value = InPort8Raw(port);
  Record(PortOp::In8, port, value);
  return value;
}
}  // namespace

void OutPort8(uint16_t port, uint8_t value) {
  if (PortAccessPath) return OutPort8Charged(port, value);
  Out8Raw(port, value);
}

void OutPort16(uint16_t port, uint16_t value) {
  ChargeNs(PortAccessNs);
  Record(PortOp::Out16, port, value);
  const PortHandler& h = At(port);
  if (h.out16) {
    h.out16(h.context, port, value);
  } else {
    Out8Raw(port, static_cast<uint8_t>(value));
    Out8Raw(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
  }
}

uint8_t InPort8(uint16_t port) {
  if (PortAccessPath) return InPort8Charged(port);
  return InPort8Raw(port);
}
