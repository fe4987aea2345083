// The port bus: dispatch by port number, costs, and the test recorder.
#include "platform/bus.h"

#include "platform/clock.h"
#include "platform/clock_internal.h"
#include "platform/costs.h"

namespace {
// Routes a port access through a one-byte slot number per port to a set of handlers. Slot 0 keeps
// null handlers, so an unassigned port needs no separate check: its writes vanish and its reads
// give FFh. An access first charges its time, then takes the machine lock in real time, then
// reaches the device.
struct BusState {
  PortHandlers handlers[64]{};
  uint8_t count = 1;            // slot 0: nothing there
  uint8_t slotOfPort[65536]{};  // 0 = unassigned
  std::vector<PortEvent>* recorder = nullptr;
};
BusState Bus;

const PortHandlers& At(uint16_t port) {
  return Bus.handlers[Bus.slotOfPort[port]];
}

void Record(PortOp op, uint16_t port, uint16_t value) {
  if (Bus.recorder) Bus.recorder->push_back({op, port, value});
}

// Only real time has a second thread (the audio callback): a headless run,
// with its tens of thousands of port accesses per machine second, skips the lock.
class BusLock {
 public:
  // The choice is kept so that the destructor unlocks exactly when this took the lock. The mutex
  // is recursive, so a thread already holding it with interrupts disabled can enter again.
  BusLock() : held_(MachineClockMode() == ClockMode::RealTime) {
    if (held_) MachineLock().lock();
  }
  ~BusLock() {
    if (held_) MachineLock().unlock();
  }
  BusLock(const BusLock&) = delete;
  BusLock& operator=(const BusLock&) = delete;

 private:
  bool held_;
};

void Out8Raw(uint16_t port, uint8_t value) {
  const PortHandlers& h = At(port);
  if (h.out8) h.out8(h.context, port, value);
}
}  // namespace

void RegisterPorts(uint16_t first, uint16_t last, const PortHandlers& handlers) {
  uint8_t slot = Bus.count++;
  Bus.handlers[slot] = handlers;
  // The counter is wider than a port number: a 16-bit one would wrap and never pass a last port of
  // FFFFh.
  for (uint32_t p = first; p <= last; ++p) Bus.slotOfPort[p] = slot;
}

void UnregisterPorts(uint16_t first, uint16_t last) {
  for (uint32_t p = first; p <= last; ++p) Bus.slotOfPort[p] = 0;
}

void ResetPortBus() {
  for (auto& s : Bus.slotOfPort) s = 0;
  for (auto& h : Bus.handlers) h = PortHandlers{};
  Bus.count = 1;
  Bus.recorder = nullptr;
}

void AttachPortRecorder(std::vector<PortEvent>* recorder) {
  Bus.recorder = recorder;
}

void OutPort8(uint16_t port, uint8_t value) {
  // Charged before locking, because the charge may run due interrupts, sleep in real time or throw
  // QuitRequested.
  ChargeNs(PortAccessNs);
  BusLock guard;
  Record(PortOp::Out8, port, value);
  Out8Raw(port, value);
}

void OutPort16(uint16_t port, uint16_t value) {
  ChargeNs(PortAccessNs);
  BusLock guard;
  Record(PortOp::Out16, port, value);
  const PortHandlers& h = At(port);
  if (h.out16) {
    h.out16(h.context, port, value);
  } else {
    // 1234h to port 220h becomes 34h to 220h and 12h to 221h, each looked up by its own port; the
    // recorder still sees one Out16.
    Out8Raw(port, static_cast<uint8_t>(value));
    Out8Raw(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
  }
}

uint8_t InPort8(uint16_t port) {
  ChargeNs(PortAccessNs);
  BusLock guard;
  const PortHandlers& h = At(port);
  uint8_t value = h.in8 ? h.in8(h.context, port) : 0xFF;
  Record(PortOp::In8, port, value);
  return value;
}

bool ParseHexPort(std::string_view text, uint16_t& port) {
  if (text.empty() || text.size() > 4) return false;
  uint32_t value = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return false;
    // "220" goes 2, 34, 544, and four digits at most keep the value within 16 bits.
    value = value * 16 + static_cast<uint32_t>(d);
  }
  if (value == 0) return false;
  port = static_cast<uint16_t>(value);
  return true;
}
