// Player control on the software devices: the DSP reset, the port traffic at start and per sample, stop, no
// SyncTicks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/machine.h"
#include "player/module.h"
#include "player/module_builder.h"
#include "player/player.h"
#include "player/player_control.h"
#include "player/software_mixer.h"
#include "player/tick_engine.h"
#include "test_support.h"

namespace {

class SoftwareDeviceTest : public ::testing::Test {
 protected:
  void Boot(uint16_t dacPort, uint16_t sbBasePort) {
    machine.reset();
    machine.emplace(TestMachineOptions{.gusBasePort = 0, .dacPort = dacPort, .sbBasePort = sbBasePort, .player = true});
  }
  std::optional<TestMachine> machine;
  void LoadSong() {
    ModuleBuilder m;
    m.samples[0].data = SquareWave(4000, 40);
    m.SetCell(0, 0, 0, 1, 428, 0, 0);
    m.SetCell(0, 8, 1, 1, 214, 0, 0);
    std::vector<uint8_t> bytes = m.Build();
    ASSERT_TRUE(LoadModuleFromMemory(bytes.data(), bytes.size()));
  }
  // Port traffic while the foreground spends ns (between interrupts, so it starts with one).
  std::vector<PortEvent> Record(uint64_t ns) {
    std::vector<PortEvent> rec;
    AttachPortRecorder(&rec);
    ChargeNs(ns);
    AttachPortRecorder(nullptr);
    return rec;
  }
};

constexpr uint64_t NsPerUs = 1000;

int CountPulses(const std::vector<PortEvent>& rec, uint16_t resetPort) {
  int pulses = 0;
  for (const PortEvent& e : rec) pulses += e == PortEvent{PortOp::Out8, resetPort, 1};
  return pulses;
}

TEST_F(SoftwareDeviceTest, ResetDspCountsTheDspPresentOnlyWhereItAnswers) {
  Boot(0, 0x220);
  struct Case {
    uint16_t port;
    bool present;
    int pulses;
  } cases[] = {{0x220, true, 1}, {0x240, false, 101}};
  for (const Case& c : cases) {
    std::vector<PortEvent> rec;
    AttachPortRecorder(&rec);
    uint64_t start = MachineNowNs();
    EXPECT_EQ(ResetDsp(c.port), c.present) << std::hex << c.port;
    AttachPortRecorder(nullptr);
    EXPECT_EQ(CountPulses(rec, static_cast<uint16_t>(c.port + 6)), c.pulses);
    EXPECT_GE(MachineNowNs() - start, 2 * NsPerMs * static_cast<uint64_t>(c.pulses));
  }
  std::vector<PortEvent> rec;
  AttachPortRecorder(&rec);
  ASSERT_TRUE(SelectDevice(DeviceSbDirect, 0x220));
  AttachPortRecorder(nullptr);
  std::vector<PortEvent> expected{
      {PortOp::Out8, 0x226, 1}, {PortOp::Out8, 0x226, 0}, {PortOp::In8, 0x22A, 0xAA}};
  EXPECT_EQ(rec, expected);
  EXPECT_EQ(PlayerControl.outputPort, 0x220);
  EXPECT_EQ(PlayerControl.dspWritePort, 0x22C);
}

TEST_F(SoftwareDeviceTest, SoundBlasterStartsTheSpeakerAndWritesEverySampleAfterCommand10h) {
  Boot(0, 0x220);
  ASSERT_TRUE(SelectDevice(DeviceSbDirect, 0x220));
  LoadSong();
  std::vector<PortEvent> rec;
  AttachPortRecorder(&rec);
  EXPECT_FALSE(StartPlayback(44100));  // above the DSP's 44,000: said, and played all the same
  AttachPortRecorder(nullptr);
  std::vector<PortEvent> start{{PortOp::In8, 0x22C, 0x7F},
                               {PortOp::Out8, 0x22C, 0xD1},
                               {PortOp::Out8, 0x40, 27},
                               {PortOp::Out8, 0x40, 0}};
  EXPECT_EQ(rec, start);
  EXPECT_EQ(DosGetVector(8), DspTimerHandler);
  EXPECT_TRUE(SoundBlaster.speakerOn);
  EXPECT_EQ(Mixer.samplesPerTick, 882);

  ChargeNs(60 * NsPerMs);  // the new divisor takes over when the power-on count ends
  uint64_t before = SoundBlaster.directSamples;
  rec = Record(NsPerMs);
  ASSERT_EQ(rec.size() % 5, 0u);
  size_t samples = rec.size() / 5;
  EXPECT_NEAR(static_cast<double>(samples), 44.192, 1.0);
  bool sounding = false;
  for (size_t i = 0; i < samples; ++i) {
    const PortEvent* e = &rec[i * 5];
    ASSERT_EQ(e[0], (PortEvent{PortOp::In8, 0x22C, 0x7F})) << i;
    ASSERT_EQ(e[1], (PortEvent{PortOp::Out8, 0x22C, 0x10})) << i;
    ASSERT_EQ(e[2], (PortEvent{PortOp::In8, 0x22C, 0x7F})) << i;
    ASSERT_EQ(e[3].op, PortOp::Out8);
    ASSERT_EQ(e[3].port, 0x22C);
    ASSERT_EQ(e[4], (PortEvent{PortOp::Out8, 0x20, 0x20})) << i;
    sounding |= e[3].value != 0x80;
  }
  EXPECT_TRUE(sounding);
  EXPECT_EQ(SoundBlaster.directSamples - before, samples);
  EXPECT_EQ(SoundBlaster.value, rec[rec.size() - 2].value);  // the last sample before the end of interrupt

  InterruptHandler saved = PlayerControl.savedTimerVector;
  StopPlayback();
  EXPECT_EQ(DosGetVector(8), saved);
  EXPECT_EQ(PitDivisor(), 65536u);
  EXPECT_FALSE(SoundBlaster.speakerOn);  // the reset at stop silences the DSP
  EXPECT_EQ(SyncTicks.Load(), 0);
}

TEST_F(SoftwareDeviceTest, DacTakesOneByteAnInterruptAndLeavesSyncTicksAlone) {
  Boot(0x378, 0);
  std::vector<PortEvent> rec;
  AttachPortRecorder(&rec);
  EXPECT_TRUE(SelectDevice(DeviceDac, 0x378));
  EXPECT_TRUE(rec.empty());  // nothing to ask a DAC
  LoadSong();
  EXPECT_TRUE(StartPlayback(44100));
  AttachPortRecorder(nullptr);
  std::vector<PortEvent> start{{PortOp::Out8, 0x40, 27}, {PortOp::Out8, 0x40, 0}};
  EXPECT_EQ(rec, start);
  EXPECT_EQ(DosGetVector(8), DacTimerHandler);
  ChargeNs(60 * NsPerMs);
  rec = Record(NsPerMs);
  ASSERT_EQ(rec.size() % 2, 0u);
  for (size_t i = 0; i < rec.size(); i += 2) {
    ASSERT_EQ(rec[i].op, PortOp::Out8);
    ASSERT_EQ(rec[i].port, 0x378);
    ASSERT_EQ(rec[i + 1], (PortEvent{PortOp::Out8, 0x20, 0x20}));
  }
  // Rows move on, SyncTicks does not: about 1.1 s at 44,192 samples a second
  // is 55 ticks of 882 samples, row 9 at speed 6, and row 8 played its note.
  DelayMs(1100);
  EXPECT_EQ(PlayerPosition.Load() & 0xFF, 9);
  EXPECT_TRUE(TickEngine.channels[1].active);
  EXPECT_EQ(SyncTicks.Load(), 0);
  EXPECT_GT(DacPort.writes, 44192u);
  StopPlayback();
  EXPECT_EQ(DosGetVector(8), BiosTimerTick);
  uint64_t writes = DacPort.writes;
  DelayMs(100);
  EXPECT_EQ(DacPort.writes, writes);
}

TEST_F(SoftwareDeviceTest, SlowerRatesAreAcceptedByTheDsp) {
  Boot(0, 0x220);
  ASSERT_TRUE(SelectDevice(DeviceSbDirect, 0x220));
  LoadSong();
  EXPECT_TRUE(StartPlayback(22050));
  EXPECT_EQ(PitDivisor(), 1193182u / 22050);
  EXPECT_EQ(Mixer.samplesPerTick, 441);
  EXPECT_EQ(Mixer.stepFrac[428], 24630);
  StopPlayback();
}

TEST_F(SoftwareDeviceTest, PlaybackWithoutADspAnsweringDoesNotHang) {
  // As the demo's driver does: the failed selection is ignored and playback starts anyway.
  Boot(0, 0);
  EXPECT_FALSE(SelectDevice(DeviceSbDirect, 0x220));
  LoadSong();
  StartPlayback(44100);
  ChargeNs(60 * NsPerMs);
  std::vector<PortEvent> rec = Record(100 * NsPerUs);
  int reads = 0;
  for (const PortEvent& e : rec) reads += e.op == PortOp::In8;
  EXPECT_GT(reads, 0);
  EXPECT_LE(reads, 5 * 2 * 64);  // each wait gives up after 64 reads
  StopPlayback();
}

}  // namespace
