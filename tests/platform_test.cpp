// The virtual PC: PIT, interrupt delivery, retrace timing, DAC ports, keyboard port.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "board/machine.h"
#include "core/bus.h"
#include "core/machine_time.h"
#include "core/scheduler.h"
#include "devices/pit.h"
#include "test_support.h"
#include "vga/screen.h"

namespace {

int HandlerCalls = 0;
std::vector<uint64_t> HandlerTimes;
void CountingHandler() {
  ++HandlerCalls;
  HandlerTimes.push_back(MachineNowNs());
  OutPort8(PortPicCommand, 0x20);
}

void SetDivisor(uint16_t divisor) {
  OutPort8(PortPitControl, 0x34);
  OutPort8(PortPitChannel0, static_cast<uint8_t>(divisor));
  OutPort8(PortPitChannel0, static_cast<uint8_t>(divisor >> 8));
}

uint16_t LatchCount() {
  OutPort8(PortPitControl, 0x00);
  uint8_t lo = InPort8(PortPitChannel0);
  uint8_t hi = InPort8(PortPitChannel0);
  return static_cast<uint16_t>(lo | (hi << 8));
}

class PitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HandlerCalls = 0;
    HandlerTimes.clear();
    DosSetVector(8, CountingHandler);
  }
  TestMachine machine;
};

TEST_F(PitTest, InterruptRateFollowsDivisor) {
  SetDivisor(19886);  // 60 Hz
  uint64_t start = MachineNowNs();
  DelayMs(1000);
  EXPECT_EQ(HandlerCalls, 60);
  ASSERT_GE(HandlerTimes.size(), 2u);
  uint64_t period = HandlerTimes[1] - HandlerTimes[0];
  EXPECT_NEAR(static_cast<double>(period), 19886.0 * 1e9 / 1193182.0, 2.0);
  EXPECT_GT(HandlerTimes[0], start);
}

TEST_F(PitTest, PowerOnRateIsTheBiosTick) {
  DosSetVector(8, CountingHandler);
  DelayMs(10000);
  EXPECT_EQ(HandlerCalls, 182);  // 18.2065 per second
}

TEST_F(PitTest, NewReloadWithoutControlWordWaitsForTheCountToEnd) {
  SetDivisor(23863);  // 50 Hz
  DelayMs(30);        // one interrupt at 20 ms; the count is now half way
  ASSERT_EQ(HandlerCalls, 1);
  uint64_t first = HandlerTimes[0];
  OutPort8(PortPitChannel0, static_cast<uint8_t>(19886 & 0xFF));
  OutPort8(PortPitChannel0, static_cast<uint8_t>(19886 >> 8));
  DelayMs(60);
  ASSERT_GE(HandlerTimes.size(), 3u);
  EXPECT_NEAR(static_cast<double>(HandlerTimes[1] - first), 23863e9 / 1193182, 2.0);  // old count finishes
  EXPECT_NEAR(static_cast<double>(HandlerTimes[2] - HandlerTimes[1]), 19886e9 / 1193182, 2.0);
}

TEST_F(PitTest, LatchedCountFallsWithMachineTime) {
  SetDivisor(0xB4B4);
  uint16_t a = LatchCount();
  uint16_t b = LatchCount();
  EXPECT_LE(a, 0xB4B4);
  EXPECT_LT(b, a);
  // Three port accesses of 1 us between the two latches: between 3 and 4 timer clocks.
  EXPECT_GE(a - b, 3);
  EXPECT_LE(a - b, 4);
}

TEST_F(PitTest, LatchHoldsItsValueUntilBothBytesAreRead) {
  SetDivisor(0x1234);
  OutPort8(PortPitControl, 0x00);
  ChargeNs(100000);
  uint8_t lo = InPort8(PortPitChannel0);
  uint8_t hi = InPort8(PortPitChannel0);
  uint16_t latched = static_cast<uint16_t>(lo | (hi << 8));
  EXPECT_GT(latched, LatchCount() + 100);  // the live count went on meanwhile
}

TEST_F(PitTest, DisabledInterruptsDeferOneRequest) {
  SetDivisor(1193);  // about 1 kHz
  bool was = DisableInterrupts();
  DelayMs(10);
  EXPECT_EQ(HandlerCalls, 0);
  RestoreInterrupts(was);
  EXPECT_EQ(HandlerCalls, 1);  // the controller kept one request, not ten
  DelayMs(10);
  EXPECT_GE(HandlerCalls, 10);
}

// The scheduler runs the timer's events one after another without a search while nothing else moves:
// another source's events, ties with the timer's and a timer reprogrammed by its own handler must
// still come in time order, the first attached first on a tie, and never past the foreground's time.
struct LoggedEvent {
  char source;
  uint64_t timeNs;
  bool operator==(const LoggedEvent&) const = default;
};
std::vector<LoggedEvent> EventLog;
int TimerHandlerCalls = 0;

void LoggingTimerHandler() {
  EventLog.push_back({'T', MachineNowNs()});
  if (++TimerHandlerCalls == 20) {  // a new divisor, taken when the running count ends
    OutPort8(PortPitChannel0, 40);
    OutPort8(PortPitChannel0, 0);
  }
  OutPort8(PortPicCommand, 0x20);
}

// A source with its events at listed times; at one of them it may move another source's next event
// (as a device's handler may move another device), telling the scheduler.
struct ListedEvents : EventSource {
  ListedEvents(char n, std::vector<uint64_t> t) : name(n), times(std::move(t)) { nextNs = times.front(); }
  char name;
  std::vector<uint64_t> times;
  size_t next = 0;
  uint64_t movesAt = NeverNs;
  EventSource* moved = nullptr;
  uint64_t movedTo = 0;
  void Fire(uint64_t timeNs) override {
    EventLog.push_back({name, timeNs});
    nextNs = ++next < times.size() ? times[next] : NeverNs;
    if (timeNs == movesAt) {
      moved->nextNs = movedTo;
      SchedulerRefresh();
    }
  }
};

// Runs 2 ms of the timer at a sample rate's divisor (with the other source, if given) in uneven
// charges; every event logged by the end of a charge lies at or before its time.
std::vector<LoggedEvent> RunTimerEvents(ListedEvents* other) {
  TestMachine machine;
  EventLog.clear();
  TimerHandlerCalls = 0;
  DosSetVector(8, LoggingTimerHandler);
  SetDivisor(27);
  if (other) AttachEventSource(other);
  while (MachineNowNs() < 2 * NsPerMs) {
    ChargeNs(7777);
    if (!EventLog.empty()) {
      EXPECT_LE(EventLog.back().timeNs, MachineNowNs());
    }
  }
  if (other) DetachEventSource(other);
  return EventLog;
}

TEST(Scheduler, RunsOfTimerEventsKeepTimeOrderWithAnotherSource) {
  const std::vector<LoggedEvent> timerAlone = RunTimerEvents(nullptr);
  ASSERT_GT(timerAlone.size(), 60u);
  // Between two interrupts, at one (a tie) before and after the reprogramming, several between two.
  ListedEvents other('S', {timerAlone[3].timeNs - 5, timerAlone[10].timeNs, timerAlone[10].timeNs + 1,
                           timerAlone[10].timeNs + 2, timerAlone[30].timeNs, timerAlone[50].timeNs + 100});
  std::vector<LoggedEvent> want = timerAlone;
  for (uint64_t t : other.times) {
    auto at = std::find_if(want.begin(), want.end(), [t](const LoggedEvent& e) { return e.timeNs > t; });
    want.insert(at, {'S', t});
  }
  EXPECT_EQ(RunTimerEvents(&other), want);
  EXPECT_EQ(Scheduler.sources.size(), 1u);
}

TEST(Scheduler, ARunEndsAtATieAndWhereAnotherSourceMoves) {
  TestMachine machine;  // the timer's first event lies 55 ms away
  EventLog.clear();
  ListedEvents a('A', {1000, 5000, 9000});
  ListedEvents b('B', {2000, 3000, 5000, 6000, 7000, 12000});
  b.movesAt = 6000;  // a's next event, 9000, moves before b's own next one
  b.moved = &a;
  b.movedTo = 6500;
  AttachEventSource(&a);
  AttachEventSource(&b);
  while (MachineNowNs() < 15000) ChargeNs(700);
  DetachEventSource(&a);
  DetachEventSource(&b);
  const std::vector<LoggedEvent> want = {{'A', 1000}, {'B', 2000}, {'B', 3000}, {'A', 5000}, {'B', 5000},
                                         {'B', 6000}, {'A', 6500}, {'B', 7000}, {'B', 12000}};
  EXPECT_EQ(EventLog, want);
}

// The conversions take a 64-bit shortcut while the products fit: on both sides of
// where they stop fitting they must agree with the exact wide arithmetic.
TEST(PitClock, ConversionsMatchWideArithmeticAcrossTheShortcutsEnd) {
  const uint64_t timeLimit = ~uint64_t{0} / PitClockHz;
  const uint64_t clockLimit = (~uint64_t{0} - PitClockHz) / NsPerSecond;
  for (uint64_t base : {uint64_t{0}, uint64_t{123456789}, timeLimit, clockLimit, ~uint64_t{0} / 2}) {
    for (uint64_t t = base > 3 ? base - 3 : 0; t <= base + 3; ++t) {
      auto clk = static_cast<uint64_t>(static_cast<Uint128>(t) * PitClockHz / NsPerSecond);
      EXPECT_EQ(PitClockAt(t), clk) << t;
      if (t > ~uint64_t{0} / NsPerSecond) continue;  // past any clock the machine reaches
      auto ns = static_cast<uint64_t>((static_cast<Uint128>(t) * NsPerSecond + PitClockHz - 1) / PitClockHz);
      EXPECT_EQ(NsAtPitClock(t), ns) << t;
    }
  }
}

TEST(Retrace, TwoWaitsAreOneFrameApart) {
  TestMachine machine;
  WaitRetrace();
  uint64_t a = MachineNowNs();
  WaitRetrace();
  uint64_t b = MachineNowNs();
  EXPECT_NEAR(static_cast<double>(b - a), 1e9 / 70, 1.0);
  // Status bit 3 is set at the start of the retrace and clear a while later.
  EXPECT_TRUE(InPort8(PortInputStatus1) & 0x08);
  ChargeNs(200000);
  EXPECT_FALSE(InPort8(PortInputStatus1) & 0x08);
  // 70 retraces make one second.
  WaitRetrace();
  uint64_t start = MachineNowNs();
  for (int i = 0; i < 70; ++i) WaitRetrace();
  EXPECT_NEAR(static_cast<double>(MachineNowNs() - start), 1e9, 1.0);
}

TEST(Dac, WritesAreMaskedAndReadBack) {
  TestMachine machine;
  OutPort8(PortDacWriteIndex, 254);
  for (uint8_t v : {70, 1, 2, 63, 64, 255}) OutPort8(PortDacData, v);  // entries 254 and 255
  OutPort8(PortDacData, 9);                                            // index wrapped to 0
  OutPort8(PortDacData, 9);
  OutPort8(PortDacData, 9);
  EXPECT_EQ(Vga.dac[254][0], 6);
  EXPECT_EQ(Vga.dac[254][1], 1);
  EXPECT_EQ(Vga.dac[255][0], 63);
  EXPECT_EQ(Vga.dac[255][1], 0);
  EXPECT_EQ(Vga.dac[255][2], 63);
  EXPECT_EQ(Vga.dac[0][0], 9);
  OutPort8(PortDacReadIndex, 255);
  EXPECT_EQ(InPort8(PortDacData), 63);
  EXPECT_EQ(InPort8(PortDacData), 0);
  EXPECT_EQ(InPort8(PortDacData), 63);
  EXPECT_EQ(InPort8(PortDacData), 9);  // read index moved on to entry 0
}

TEST(Keyboard, PortHoldsTheLastScanCode) {
  TestMachine machine;
  EXPECT_EQ(InPort8(PortKeyboardData), 0);
  KeyboardPostScanCode(ScanEsc);
  EXPECT_EQ(InPort8(PortKeyboardData), 1);
  EXPECT_EQ(InPort8(PortKeyboardData), 1);  // polling consumes nothing
  KeyboardPostScanCode(ScanEsc | ScanBreakBit);
  EXPECT_EQ(InPort8(PortKeyboardData), 0x81);
}

TEST(Bus, RecorderSeesEveryAccessAndCostsAreCharged) {
  TestMachine machine;
  std::vector<PortEvent> rec;
  AttachPortRecorder(&rec);
  uint64_t t0 = MachineNowNs();
  OutPort8(0x3C8, 5);
  OutPort16(0x300, 0xBEEF);
  uint8_t v = InPort8(0x301);  // nothing there: the bus floats high
  AttachPortRecorder(nullptr);
  EXPECT_EQ(v, 0xFF);
  EXPECT_EQ(MachineNowNs() - t0, 3 * PortAccessNs);
  std::vector<PortEvent> want = {
      {PortOp::Out8, 0x3C8, 5}, {PortOp::Out16, 0x300, 0xBEEF}, {PortOp::In8, 0x301, 0xFF}};
  EXPECT_EQ(rec, want);
}

// A handler's accesses skip the charge and the recorder's checks on one byte: every kind of port must
// still answer on that way as on the foreground's, and a recorder attached must still see them.
TEST(Bus, HandlerAccessesAnswerAsTheForegroundsAndAreRecordedWhenAsked) {
  TestMachine machine;
  RegisterPort(0x300, {"write only", nullptr, [](uint16_t, uint8_t) {}, nullptr});
  RegisterPort(0x301, {"read only", [](uint16_t) -> uint8_t { return 0x5A; }, nullptr, nullptr});
  auto accesses = [] {
    OutPort8(0x2FF, 1);  // nothing there
    OutPort8(0x300, 2);
    OutPort8(0x301, 3);  // no write routine: ignored
    OutPort8(PortDacWriteIndex, 7);
    OutPort8(PortDacData, 0x2A);
    OutPort8(PortDacReadIndex, 7);
    return std::vector<uint8_t>{InPort8(0x2FF), InPort8(0x300), InPort8(0x301), InPort8(PortDacData)};
  };
  const std::vector<uint8_t> want = {0xFF, 0xFF, 0x5A, 0x2A};
  EXPECT_EQ(accesses(), want);
  const uint64_t before = MachineNowNs();
  std::vector<uint8_t> direct, recordedValues;
  std::vector<PortEvent> rec;
  {
    InterruptScope scope(MachineNowNs());
    direct = accesses();
    AttachPortRecorder(&rec);
    recordedValues = accesses();
    AttachPortRecorder(nullptr);
  }
  EXPECT_EQ(direct, want);
  EXPECT_EQ(recordedValues, want);
  EXPECT_EQ(MachineNowNs(), before);  // a handler's accesses cost nothing
  ASSERT_EQ(rec.size(), 10u);
  EXPECT_EQ(rec[0], (PortEvent{PortOp::Out8, 0x2FF, 1}));
  EXPECT_EQ(rec[9], (PortEvent{PortOp::In8, PortDacData, 0x2A}));
  // A rebuild drops the recorder, and the handler's way with it.
  AttachPortRecorder(&rec);
  machine.Rebuild();
  rec.clear();
  {
    InterruptScope scope(MachineNowNs());
    OutPort8(PortDacWriteIndex, 1);
    EXPECT_EQ(PortAccessPath, 0);
  }
  EXPECT_TRUE(rec.empty());
}

TEST(Clock, DisplayWritesAndDelaysCharge) {
  TestMachine machine;
  uint64_t t0 = MachineNowNs();
  ChargeDisplayBytes(64000);
  EXPECT_EQ(MachineNowNs() - t0, 4 * NsPerMs);
  DelayMs(15);
  EXPECT_EQ(MachineNowNs() - t0, 19 * NsPerMs);
}

TEST(Clock, RealTimeClockAndDosClockStayVirtual) {
  TestMachine machine({.startTime = DosTime{12, 34, 56, 78}, .startDate = DosDate{1994, 5, 6}});
  DosTime t = DosGetTime();
  EXPECT_EQ(t.hour, 12);
  EXPECT_EQ(t.minute, 34);
  EXPECT_EQ(t.second, 56);
  EXPECT_EQ(t.hundredths, 78);
  DelayMs(2000);
  RtcReading r = BiosReadRtc();
  EXPECT_EQ(r.secondsBcd, 0x58);
  EXPECT_EQ(r.yearBcd, 0x94);
  DosSetTime(DosTime{1, 2, 3, 0});
  EXPECT_EQ(DosGetTime().hour, 1);
}

}  // namespace
