// Player control: device selection, playback start and stop, the timer and vector 8, the DOS clock.
#include "player/player_control.h"

#include <gtest/gtest.h>

#include <vector>

#include "devices/gus.h"
#include "board/machine.h"
#include "player/gus_output.h"
#include "player/module.h"
#include "player/module_builder.h"
#include "player/player.h"
#include "player/tick_engine.h"
#include "test_support.h"

namespace {

// Runs the player's control calls on a virtual PC whose DOS clock starts at 10:00:00 on 7 June
// 1995. The playback tests select a device, load a module with one note in its first cell or two,
// and start playback. They then let virtual time pass with DelayMs or IdleUntilNextEvent, so timer
// interrupts arrive and advance SyncTicks. Results are read from recorded port writes, the vector
// 8 handler, the PIT divisor and the player's global state.
class ControlTest : public ::testing::Test {
 protected:
  TestMachine machine{{.startTime = DosTime{10, 0, 0, 0}, .startDate = DosDate{1995, 6, 7}, .player = true}};
  void LoadPlainSong() {
    ModuleBuilder m;
    m.samples[0].data = SquareWave(2000, 20);
    // Pattern 0, row 0, channel 0 plays sample 1 at period 428; cells number samples from 1, so
    // this is samples[0].
    m.SetCell(0, 0, 0, 1, 428, 0, 0);
    std::vector<uint8_t> bytes = m.Build();
    ASSERT_TRUE(LoadModuleFromMemory(bytes.data(), bytes.size()));
  }
};

TEST_F(ControlTest, UnknownDeviceChangesNothing) {
  ASSERT_TRUE(SelectDevice(DeviceDac, 0x378));
  // A marker value: a refused selection that still reset the player's settings would overwrite it.
  PlayerControl.masterVolume = 10;
  EXPECT_FALSE(SelectDevice(5, 0x220));
  EXPECT_EQ(PlayerControl.outputDevice, DeviceDac);
  EXPECT_EQ(PlayerControl.outputPort, 0x378);
  EXPECT_EQ(PlayerControl.masterVolume, 10);
}

TEST_F(ControlTest, SoundBlasterThatNeverAnswersIsGivenUpAfter101Pulses) {
  std::vector<PortEvent> rec;
  AttachPortRecorder(&rec);
  uint64_t start = MachineNowNs();
  EXPECT_FALSE(SelectDevice(DeviceSbDirect, 0x220));
  AttachPortRecorder(nullptr);
  int pulses = 0;
  // Only a write of 1 to 0x226, the base port plus 6, counts as a pulse; each match adds 1.
  for (const PortEvent& e : rec) pulses += e == PortEvent{PortOp::Out8, 0x226, 1};
  EXPECT_EQ(pulses, 101);
  // 101 attempts at no less than 2 ms each make 202 ms.
  EXPECT_GE(MachineNowNs() - start, 202 * NsPerMs);
  // Unlike an unknown device number, a known device that fails to answer stays selected.
  EXPECT_EQ(PlayerControl.outputDevice, DeviceSbDirect);
}

TEST_F(ControlTest, GusPlaybackTakesTheTimerAtFiftyHertz) {
  ASSERT_TRUE(SelectDevice(DeviceGus, 0x220));
  LoadPlainSong();
  std::vector<PortEvent> rec;
  AttachPortRecorder(&rec);
  EXPECT_TRUE(StartPlayback(8000));  // the rate means nothing to the GUS
  AttachPortRecorder(nullptr);
  // The order matters, as the whole list is compared. 23863 is 0x5D37, so the PIT gets 0x37, then
  // 0x5D. No control word precedes them, so the running count finishes before the new one applies.
  std::vector<PortEvent> expected{{PortOp::Out8, 0x323, 0x0E},        {PortOp::Out8, 0x325, 0x0D},
                                  {PortOp::Out8, 0x323, 0x4C},        {PortOp::Out8, 0x325, 0x03},
                                  {PortOp::Out8, 0x40, 23863 & 0xFF}, {PortOp::Out8, 0x40, 23863 >> 8}};
  EXPECT_EQ(rec, expected);
  EXPECT_EQ(DosGetVector(8), GusTimerHandler);
  EXPECT_EQ(SyncTicks.Peek(), 0);
  // The first interrupt comes when the delay's count runs out, then every 20 ms.
  while (SyncTicks.Load() == 0) IdleUntilNextEvent();
  EXPECT_EQ(PlayerPosition.Peek(), 0);  // row 0 of position 0
  EXPECT_TRUE(TickEngine.channels[0].active);
  int32_t first = SyncTicks.Load();
  DelayMs(1000);
  // Fifty periods of 23863 clocks take about 999.97 ms, so the fiftieth interrupt just fits into
  // the second.
  EXPECT_EQ(SyncTicks.Load() - first, 50);
  EXPECT_EQ(Gf1.activeVoices, 14);
  EXPECT_EQ(Gf1.reset, 0x03);
}

TEST_F(ControlTest, StopGivesBackTimerVectorAndCardAndSetsTheClock) {
  ASSERT_TRUE(SelectDevice(DeviceGus, 0x220));
  LoadPlainSong();
  InterruptHandler before = DosGetVector(8);
  ASSERT_TRUE(StartPlayback(44100));
  DelayMs(5000);
  DosTime frozen = DosGetTime();  // the BIOS tick stood still while the player owned vector 8
  EXPECT_EQ(frozen.second, 0);
  StopPlayback();
  EXPECT_EQ(DosGetVector(8), before);
  EXPECT_EQ(PitDivisor(), 65536u);
  // Both low control bits set mark a voice as stopped.
  for (const Gf1Voice& v : Gf1.voices) EXPECT_EQ(v.control & 3, 3);
  DosTime t = DosGetTime();
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.minute, 0);
  // The five seconds played are added to the frozen clock when playback stops.
  EXPECT_EQ(t.second, 5);
  EXPECT_EQ(t.hundredths, 0);
  DosDate d = DosGetDate();
  EXPECT_EQ(d.year, 1995);
  EXPECT_EQ(d.month, 6);
  EXPECT_EQ(d.day, 7);
  int32_t ticks = SyncTicks.Load();
  DelayMs(500);
  EXPECT_EQ(SyncTicks.Load(), ticks);  // no more player ticks
}

TEST_F(ControlTest, ASecondStartBeginsTheSongAgainWithoutAReset) {
  ASSERT_TRUE(SelectDevice(DeviceGus, 0x220));
  ModuleBuilder m;
  m.samples[0].data = SquareWave(2000, 20);
  m.songLength = 2;
  m.order[1] = 1;
  m.SetCell(0, 0, 0, 1, 428, 0xD, 0x00);  // on to position 1 after the first row
  m.SetCell(1, 0, 0, 1, 404, 0, 0);
  std::vector<uint8_t> bytes = m.Build();
  ASSERT_TRUE(LoadModuleFromMemory(bytes.data(), bytes.size()));
  ASSERT_TRUE(StartPlayback(44100));
  DelayMs(1000);
  // Bits 8 to 15 hold the song position and the low byte the row.
  ASSERT_EQ((PlayerPosition.Peek() >> 8) & 0xFF, 1);  // well into position 1
  StopPlayback();
  ASSERT_TRUE(StartPlayback(44100));
  // Waiting for a change, not for a nonzero count, works whatever value the start left behind.
  int32_t ticks = SyncTicks.Load();
  while (SyncTicks.Load() == ticks) IdleUntilNextEvent();
  EXPECT_EQ(PlayerPosition.Peek() & 0xFFFF, 0) << "StartPlayback must start the song at position 0, row 0";
  // Period 428 is pattern 0's note; 404 would mean the song had resumed in pattern 1.
  EXPECT_EQ(TickEngine.channels[0].period, 428);
  StopPlayback();
}

TEST_F(ControlTest, WithoutACardTheTicksStillCome) {
  ASSERT_FALSE(SelectDevice(DeviceGus, 0x230));
  LoadPlainSong();
  ASSERT_TRUE(StartPlayback(44100));
  DelayMs(1100);
  // The extra 100 ms leaves room for the wait before the first interrupt.
  EXPECT_GE(SyncTicks.Load(), 50);
  StopPlayback();
}

TEST_F(ControlTest, UnguardedCallsAreHarmless) {
  InterruptHandler before = DosGetVector(8);
  StopPlayback();  // never started
  EXPECT_EQ(DosGetVector(8), before);
  ASSERT_TRUE(SelectDevice(DeviceDac, 0x378));
  SoftwareOutputHooks linked = SoftwareOutput;
  SoftwareOutput = SoftwareOutputHooks{};
  EXPECT_FALSE(StartPlayback(22050));  // no software mixer plugged in
  SoftwareOutput = linked;
  EXPECT_EQ(DosGetVector(8), before);
  SetTimerRate(0);
  // The PIT takes a count of 0 as 65536, its slowest rate.
  EXPECT_EQ(PitDivisor(), 65536u);
  // Started twice: the second start is refused and the first one's saved vector is kept.
  ASSERT_TRUE(SelectDevice(DeviceGus, DevicePort(Device::Gus)));
  LoadPlainSong();
  ASSERT_TRUE(StartPlayback(44100));
  EXPECT_FALSE(StartPlayback(44100));
  StopPlayback();
  // Had the refused start saved the vector again, the player's own handler would be restored here.
  EXPECT_EQ(DosGetVector(8), before);
  EXPECT_EQ(PitDivisor(), 65536u);
}

}  // namespace
