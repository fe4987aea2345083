// The port bus: dispatch by port number, costs, and the test recorder.
#include "core/bus.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "core/machine_time.h"
#include "rebuild.h"

namespace {
// The empty port: reads float high, writes go nowhere.
uint8_t ReadNothing(uint16_t) {
  return 0xFF;
}
void WriteNothing(uint16_t, uint8_t) {}
}  // namespace

constexpr PortDispatchTable::PortDispatchTable() {
  std::fill(std::begin(in8Of), std::end(in8Of), ReadNothing);
  std::fill(std::begin(out8Of), std::end(out8Of), WriteNothing);
}

BusState Bus;
constinit PortDispatchTable PortDispatch;

namespace {
const PortHandler& At(uint16_t port) {
  return Bus.handlers[PortDispatch.slotOfPort[port]];
}

std::string Hex(uint16_t port) {
  char text[8];
  std::snprintf(text, sizeof text, "%Xh", port);
  return text;
}

[[gnu::noinline]] void RecordAttached(PortOp op, uint16_t port, uint16_t value) {
  Bus.recorder->push_back({op, port, value});
}
// Tests attach a recorder; every foreground access asks, so the question is inline.
inline void Record(PortOp op, uint16_t port, uint16_t value) {
  if (Bus.recorder) [[unlikely]]
    RecordAttached(op, port, value);
}

void Out8Raw(uint16_t port, uint8_t value) {
  const uint8_t slot = PortDispatch.slotOfPort[port];
  PortDispatch.out8Of[slot](port, value);
}

uint8_t InPort8Raw(uint16_t port) {
  const uint8_t slot = PortDispatch.slotOfPort[port];
  return PortDispatch.in8Of[slot](port);
}

void SetSlot(int slot, const PortHandler& h) {
  Bus.handlers[slot] = h;
  // A missing byte routine is filled in here, so Out8Raw and InPort8Raw can call through the table
  // without a null test; the handler record keeps its nulls.
  PortDispatch.in8Of[slot] = h.in8 ? h.in8 : ReadNothing;
  PortDispatch.out8Of[slot] = h.out8 ? h.out8 : WriteNothing;
}
}  // namespace

void RegisterPort(uint16_t port, const PortHandler& handler) {
  const char* name = handler.name ? handler.name : "unnamed";
  if (uint8_t slot = PortDispatch.slotOfPort[port])
    throw PortBusError("port " + Hex(port) + " (" + name + ") is taken by " + Bus.handlers[slot].name);
  for (int slot = 1; slot <= PortHandlerSlots; ++slot) {
    PortHandler& h = Bus.handlers[slot];
    // A name marks a slot as used, which is why a handler without one is stored as "unnamed": left
    // null, the slot would be handed out again to the next port.
    if (h.name) continue;
    PortHandler named = handler;
    named.name = name;
    SetSlot(slot, named);
    PortDispatch.slotOfPort[port] = static_cast<uint8_t>(slot);
    return;
  }
  throw PortBusError("port " + Hex(port) + " (" + name + "): all " + std::to_string(PortHandlerSlots) +
                     " port handler slots are taken");
}

void RegisterPortGroup(const PortRegistration* registrations, size_t count) {
  // Counts the ports registered so far. When one is refused, this is its index, so the rollback
  // frees only the earlier ones, last first, and leaves alone a port that another handler holds.
  size_t done = 0;
  try {
    for (; done < count; ++done) RegisterPort(registrations[done].port, registrations[done].handler);
  } catch (const PortBusError&) {
    while (done > 0) UnregisterPort(registrations[--done].port);
    throw;
  }
}

void UnregisterPort(uint16_t port) {
  uint8_t slot = PortDispatch.slotOfPort[port];
  if (!slot) return;
  // The record loses its name and the byte routines go back to the empty port's, so RegisterPort
  // can give the slot to another port.
  SetSlot(slot, PortHandler{});
  PortDispatch.slotOfPort[port] = 0;
}

const char* PortHandlerName(uint16_t port) {
  return Bus.handlers[PortDispatch.slotOfPort[port]].name;
}

int PortHandlersInUse() {
  int n = 0;
  for (int slot = 1; slot <= PortHandlerSlots; ++slot) n += Bus.handlers[slot].name != nullptr;
  return n;
}

void ResetPortBus() {
  Rebuild(Bus);
  Rebuild(PortDispatch);
  // Rebuilding the record drops the recorder, so its bit goes too; the foreground bit stays as it
  // is.
  PortAccessPath &= static_cast<uint8_t>(~PortAccessRecorded);
}

void AttachPortRecorder(std::vector<PortEvent>* recorder) {
  Bus.recorder = recorder;
  if (recorder) {
    // Without this bit a byte access could take the direct way, which does not record.
    PortAccessPath |= PortAccessRecorded;
  } else {
    PortAccessPath &= static_cast<uint8_t>(~PortAccessRecorded);
  }
}

// The general way of the byte accesses (OutPort8 and InPort8 take the direct one inline): the
// foreground's charge, and the recorder. Never inlined, so that a handler's direct way saves no
// registers for it.
[[gnu::noinline]] void OutPort8General(uint16_t port, uint8_t value) {
  // Time moves first: foreground events due by then fire before the device sees the write, and a
  // quit thrown by the charge leaves the port unwritten and unrecorded.
  ChargeNs(PortAccessNs);
  Record(PortOp::Out8, port, value);
  Out8Raw(port, value);
}

[[gnu::noinline]] uint8_t InPort8General(uint16_t port) {
  ChargeNs(PortAccessNs);
  uint8_t value = InPort8Raw(port);
  // Recorded after the read, as the value is known only then.
  Record(PortOp::In8, port, value);
  return value;
}

void OutPort16(uint16_t port, uint16_t value) {
  ChargeNs(PortAccessNs);
  Record(PortOp::Out16, port, value);
  // One charge and one recorder entry cover the whole word, even when it is split: 1234h to port
  // 300h becomes 34h to 300h, then 12h to 301h.
  const PortHandler& h = At(port);
  if (h.out16) {
    h.out16(port, value);
  } else {
    Out8Raw(port, static_cast<uint8_t>(value));
    Out8Raw(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
  }
}
