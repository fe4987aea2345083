// The player's GUS driver: exact port sequences, conversions, reset and detection.
#include "player/gus_driver.h"

#include <gtest/gtest.h>

#include <vector>

#include "devices/gus.h"
#include "board/machine.h"
#include "player/module.h"
#include "player/player_control.h"
#include "test_support.h"

namespace {

// The port at which GusInit finds the card in these tests; the expected port numbers below are
// offsets from it.
constexpr uint16_t Base = 0x220;

PortEvent O8(uint16_t port, uint16_t v) {
  return {PortOp::Out8, port, v};
}
PortEvent O16(uint16_t port, uint16_t v) {
  return {PortOp::Out16, port, v};
}
// An 8-bit register takes its byte at Base + 0x105, the upper half of the 16-bit data port that
// W16 writes at Base + 0x104. The register number has to go out first.
void W8(std::vector<PortEvent>& e, uint8_t reg, uint8_t v) {
  e.push_back(O8(Base + 0x103, reg));
  e.push_back(O8(Base + 0x105, v));
}
void W16(std::vector<PortEvent>& e, uint8_t reg, uint16_t v) {
  e.push_back(O8(Base + 0x103, reg));
  e.push_back(O16(Base + 0x104, v));
}
// Splits an address over two registers that together hold a * 512. For 7154 the first gets 7154 >>
// 7 = 55 and the second the remaining 114 << 9 = 0xE400; the cast drops the bits the first already
// carries.
void Addr(std::vector<PortEvent>& e, uint8_t reg, uint32_t a) {
  W16(e, reg, static_cast<uint16_t>(a >> 7));
  W16(e, static_cast<uint8_t>(reg + 1), static_cast<uint16_t>(a << 9));
}

class GusDriverTest : public ::testing::Test {
 protected:
  // The recorder writes into a local vector, so it must be detached before the return. Calls can't
  // be nested: the inner one would end the outer recording.
  std::vector<PortEvent> Record(const std::function<void()>& f) {
    std::vector<PortEvent> rec;
    AttachPortRecorder(&rec);
    f();
    AttachPortRecorder(nullptr);
    return rec;
  }
  TestMachine machine{{.player = true}};
};

TEST_F(GusDriverTest, VolumeMappingMatchesTheTable) {
  struct Case {
    uint16_t level, value;
  } cases[] = {{0, 0x0000},  {1, 0xAC30},  {15, 0xCAD0},  {16, 0xCD00},    {31, 0xDCF0},
               {32, 0xDE00}, {47, 0xE580}, {48, 0xE600},  {58, 0xE9C0},    {59, 0xEA08},
               {64, 0xEB70}, {65, 0xAA00}, {255, 0xAA00}, {0xFFFF, 0xAA00}};
  // Levels above 64 share one value, 0xAA00, which is below the 0xEB70 of level 64, so an
  // out-of-range level doesn't simply clamp to the loudest.
  for (const Case& c : cases) EXPECT_EQ(GusVolumeValue(c.level), c.value) << c.level;
  std::vector<PortEvent> expected;
  W16(expected, 0x09, 0xAA00);
  EXPECT_EQ(Record([] { GusSetVolume(65); }), expected);
}

TEST_F(GusDriverTest, SetPeriodWritesTheTruncatedFrequency) {
  struct Case {
    uint16_t period, value;
  } cases[] = {{856, 94}, {428, 190}, {214, 382}, {113, 724}};
  // Dropped fractions show when the period halves: 856 gives 94, but 428 gives 190 rather than
  // 188.
  for (const Case& c : cases) {
    std::vector<PortEvent> expected;
    W16(expected, 0x01, c.value);
    EXPECT_EQ(Record([&] { GusSetPeriod(c.period); }), expected) << c.period;
  }
  // Period 0 has no frequency, so the register must keep its old value: not even the register
  // select goes out.
  EXPECT_TRUE(Record([] { GusSetPeriod(0); }).empty());
}

TEST_F(GusDriverTest, UploadCarriesIntoTheHighAddressByteWithInterruptsHeld) {
  uint8_t data[16];
  for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
  std::vector<PortEvent> expected;
  // Starting at 0xFFF8, the byte at i = 8 lands on 0x10000: the low word wraps to 0 and register
  // 0x44 changes from 0 to 1.
  for (uint32_t i = 0; i < 16; ++i) {
    uint32_t a = 0xFFF8 + i;
    W16(expected, 0x43, static_cast<uint16_t>(a));
    W8(expected, 0x44, static_cast<uint8_t>(a >> 16));
    expected.push_back(O8(Base + 0x107, data[i]));
  }
  EXPECT_EQ(Record([&] { GusUpload(data, 0, 0xFFF8, 16); }), expected);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(Gf1.dram[0xFFF8 + i], data[i]);

  // A fast timer during a long upload: its interrupts wait for the end of the transfer.
  static int calls = 0;
  // The handler captures nothing, so its counter is static and has to be cleared here in case the
  // test is repeated in one process.
  calls = 0;
  DosSetVector(8, [] {
    ++calls;
    OutPort8(PortPicCommand, 0x20);
  });
  OutPort8(PortPitControl, 0x34);
  OutPort8(PortPitChannel0, 100);
  OutPort8(PortPitChannel0, 0);
  std::vector<uint8_t> block(1000, 0x11);
  std::vector<PortEvent> rec = Record([&] { GusUpload(block.data(), 0, 0, 1000); });
  // Five port writes per byte (two for each address register, one for the data) plus the handler's
  // end-of-interrupt. The interrupt controller remembers a single pending request per line, so
  // further ticks during the upload add no calls.
  ASSERT_EQ(rec.size(), 1000u * 5 + 1);
  EXPECT_EQ(rec.back(), O8(PortPicCommand, 0x20));  // one held request, delivered at the end
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(InterruptsEnabled());
}

TEST_F(GusDriverTest, DelayTimesSixClocksOnTheTimer) {
  std::vector<PortEvent> rec = Record(GusDelay);
  // Four setup writes, two reads for the first count, then at least one round of a latch and two
  // reads: 4 + 2 + 3 = 9.
  ASSERT_GE(rec.size(), 9u);
  std::vector<PortEvent> head(rec.begin(), rec.begin() + 4);
  EXPECT_EQ(head, (std::vector<PortEvent>{O8(0x43, 0x34), O8(0x40, 0xB4), O8(0x40, 0xB4), O8(0x43, 0x00)}));
  // Then latch-and-read rounds until the count has fallen by six.
  ASSERT_EQ((rec.size() - 4) % 3, 2u);
  // The counter is read low byte first, so two neighbouring events make one 16-bit count.
  auto CountAt = [&](size_t i) { return rec[i].value | (rec[i + 1].value << 8); };
  int first = CountAt(4);
  int last = CountAt(rec.size() - 2);
  EXPECT_LE(last, first - 6);
  for (size_t i = 6; i + 2 < rec.size(); i += 3) EXPECT_EQ(rec[i], O8(0x43, 0x00));
  // With more than nine events there is a count between the first and the last. It must not have
  // reached the six clocks yet, or the delay ran a round too long.
  if (rec.size() > 9) {
    EXPECT_GT(CountAt(rec.size() - 5), first - 6);
  }
  EXPECT_EQ(PitDivisor(), 0xB4B4u);
}

TEST_F(GusDriverTest, InitFindsTheCardOnlyAtItsPort) {
  // The port is stored even when no card answers there, and a later call with the right port must
  // still succeed.
  EXPECT_FALSE(GusInit(0x230));
  EXPECT_EQ(GusDriver.port, 0x230);
  EXPECT_TRUE(GusInit(0x220));
  EXPECT_EQ(Gf1.dram[0], 0x42);
  EXPECT_EQ(PitDivisor(), 0xB4B4u);  // the reset's delays leave the timer there
  EXPECT_EQ(Pit.mode, 2);
  // Both low control bits set means the voice is stopped.
  for (const Gf1Voice& v : Gf1.voices) EXPECT_EQ(v.control & 3, 3);
  EXPECT_EQ(Gf1.reset, 0x07);
  EXPECT_EQ(Gf1.mixControl, 0x09);
}

TEST_F(GusDriverTest, ResetHoldsTheCardThenStopsEveryVoice) {
  std::vector<PortEvent> rec = Record(GusReset);
  std::vector<PortEvent> head(rec.begin(), rec.begin() + 3);
  EXPECT_EQ(head, (std::vector<PortEvent>{O8(Base + 0x103, 0x4C), O8(Base + 0x105, 0x00), O8(Base, 0x09)}));
  int delays = 0;
  // GusDelay writes 0x34 to the timer's control port once per call, so counting those writes
  // counts the delays.
  for (const PortEvent& e : rec) delays += e == O8(0x43, 0x34);
  EXPECT_EQ(delays, 3001 + 32);
  std::vector<PortEvent> voices;
  // Keeps just the voice select, register select and data ports, so the order of register writes
  // can be compared without the timer traffic between them.
  for (const PortEvent& e : rec)
    if (e.port >= Base + 0x102 && e.port <= Base + 0x105) voices.push_back(e);
  std::vector<PortEvent> expected{O8(Base + 0x103, 0x4C), O8(Base + 0x105, 0x00)};
  W8(expected, 0x4C, 0x07);
  for (uint8_t v = 0; v < 32; ++v) {
    expected.push_back(O8(Base + 0x102, v));
    // Each voice gets its control and ramp registers stopped twice, and both passes must appear in
    // this order.
    W8(expected, 0x00, 0x03);
    W8(expected, 0x0D, 0x03);
    W8(expected, 0x00, 0x03);
    W8(expected, 0x0D, 0x03);
  }
  EXPECT_EQ(voices, expected);
}

TEST_F(GusDriverTest, StartVoiceAndOffsetSequences) {
  SampleInfo& looped = Module.samples[2];
  looped.looped = true;
  looped.startAddress = 7144;
  looped.loopStartAddress = 7154;
  looped.endAddress = 7235;
  SampleInfo& once = Module.samples[0];
  once.startAddress = 16;
  once.loopStartAddress = 16;
  once.endAddress = 3189;

  std::vector<PortEvent> expected;
  // The voice is stopped before its frequency, pan and addresses change, and the control write
  // that starts it comes last, so it can't run on half-set addresses. No voice select is expected:
  // the caller must have chosen the voice.
  W8(expected, 0x00, 0x02);
  W16(expected, 0x01, 190);
  W8(expected, 0x0C, 12);
  Addr(expected, 0x02, 7154);
  Addr(expected, 0x04, 7235);
  Addr(expected, 0x0A, 7144);
  // The looped sample sets bit 3 of the control register; the one-shot below ends with 0x00.
  W8(expected, 0x00, 0x08);
  EXPECT_EQ(Record([] { GusStartVoice(1, 2, 428); }), expected);

  expected.clear();
  W8(expected, 0x00, 0x02);
  W16(expected, 0x01, 94);
  W8(expected, 0x0C, 4);
  Addr(expected, 0x02, 16);
  Addr(expected, 0x04, 3189);
  Addr(expected, 0x0A, 16);
  W8(expected, 0x00, 0x00);
  EXPECT_EQ(Record([] { GusStartVoice(3, 0, 856); }), expected);

  expected.clear();
  // Only the position and control are written, so the loop start and end stay as GusStartVoice
  // left them. The offset counts from the sample's start: 16 + 0x300 = 784.
  Addr(expected, 0x0A, 16 + 0x300);
  W8(expected, 0x00, 0x00);
  EXPECT_EQ(Record([] { GusSetOffset(0, 0x300); }), expected);

  // On the card: voice 3 (selected last by nobody but the test) runs once from 16.
  OutPort8(Base + 0x102, 3);
  GusStartVoice(3, 0, 856);
  const Gf1Voice& v = Gf1.voices[3];
  // The card keeps positions in 1/512 of a byte, the same scale that Addr splits over two
  // registers.
  EXPECT_EQ(v.position, 16u * 512);
  EXPECT_EQ(v.loopEnd, 3189u * 512);
  EXPECT_EQ(v.frequency, 94);
  EXPECT_EQ(v.pan, 4);
  EXPECT_EQ(v.control, 0x00);
}

}  // namespace
