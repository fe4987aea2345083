// The machine's build and reset: the bounded port bus refuses what would corrupt it, and every
// subsystem record comes back from a rebuild exactly as a fresh build left it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "driver/program_state.h"
#include "driver/run_demo.h"
#include "driver/timeline.h"
#include "player/gus_driver.h"
#include "player/module.h"
#include "player/module_builder.h"
#include "player/software_mixer.h"
#include "player/tick_engine.h"
#include "scenes/end_scene.h"
#include "scenes/greetings.h"
#include "scenes/noise_tunnel.h"
#include "scenes/pictures.h"
#include "scenes/plasma.h"
#include "scenes/spiral_tunnel.h"
#include "scenes/title.h"
#include "scenes/value_noise.h"
#include "test_support.h"

namespace {

// --- the port bus ---

// What every register of the standard machine reads and is called, to see that nothing was overwritten.
void ExpectStandardPortsIntact() {
  // A null name, which an unclaimed port gives, fails EXPECT_STREQ as well, so these lines catch a
  // handler that was removed as well as one that was replaced.
  EXPECT_STREQ(PortHandlerName(PortKeyboardData), "keyboard data");
  EXPECT_STREQ(PortHandlerName(PortPitChannel0), "PIT channel 0 data");
  EXPECT_STREQ(PortHandlerName(PortPicCommand), "PIC command");
  EXPECT_STREQ(PortHandlerName(PortDacData), "VGA DAC data");
  EXPECT_STREQ(PortHandlerName(PortInputStatus1), "VGA input status 1");
  EXPECT_EQ(InPort8(PortKeyboardData), 0x00);  // nothing pressed: not the FFh of an empty port
}

TEST(PortBus, ReinstallingEveryDeviceManyTimesLeavesTheOthersAlone) {
  TestMachine machine({.gusBasePort = 0x240, .dacPort = 0x378, .sbBasePort = 0x220});
  // Counted after the build, when all three devices already hold their ports. Installing them
  // again at the same bases must replace their handlers, so even one slot leaked per round would
  // show as a thousand too many, or as a full table.
  int inUse = PortHandlersInUse();
  for (int i = 0; i < 1000; ++i) {
    Gf1Install(0x240);
    DacPortInstall(0x378);
    SoundBlasterInstall(0x220);
  }
  EXPECT_EQ(PortHandlersInUse(), inUse);
  ExpectStandardPortsIntact();
  // The GUS offsets count from its base: 0x240 + 0x103 puts the register select at port 0x343.
  EXPECT_STREQ(PortHandlerName(DevicePort(Device::Gus, 0x103, 0x240)), "GUS register select");
  EXPECT_STREQ(PortHandlerName(DevicePort(Device::Sb, SbResetPort)), "DSP reset");
  EXPECT_STREQ(PortHandlerName(DevicePort(Device::Dac)), "8-bit DAC data");
  // The GUS still answers: select a register, read it back.
  OutPort8(DevicePort(Device::Gus, 0x103, 0x240), 0x4C);
  EXPECT_EQ(InPort8(DevicePort(Device::Gus, 0x103, 0x240)), 0x4C);
  // Moving a device frees its old ports.
  Gf1Install(0x260);
  // The select port moves from 0x343 to 0x363. The old port must be empty and the total unchanged,
  // which together show that the handlers moved and were not added a second time.
  EXPECT_EQ(PortHandlerName(DevicePort(Device::Gus, 0x103, 0x240)), nullptr);
  EXPECT_STREQ(PortHandlerName(DevicePort(Device::Gus, 0x103, 0x260)), "GUS register select");
  EXPECT_EQ(PortHandlersInUse(), inUse);
}

TEST(PortBus, RebuildingTheMachineManyTimesKeepsTheSameTable) {
  TestMachine machine({.dacPort = 0x378});
  int inUse = PortHandlersInUse();
  for (int i = 0; i < 300; ++i) machine.Rebuild();
  EXPECT_EQ(PortHandlersInUse(), inUse);
  ExpectStandardPortsIntact();
}

// One installation that must be refused. The install function runs on a machine whose GUS sits at
// 0x220, and takenBy is the text the error must contain, the name of the register already on that
// port.
struct Overlap {
  const char* what;
  std::function<void()> install;
  const char* takenBy;
};

class PortBusOverlap : public ::testing::TestWithParam<Overlap> {};

TEST_P(PortBusOverlap, IsRefusedWithTheRegistersNamed) {
  TestMachine machine({.gusBasePort = 0x220});
  int inUse = PortHandlersInUse();
  // The exception is caught by hand because its message is checked too. FAIL leaves the test at
  // once if the installation goes through.
  try {
    GetParam().install();
    FAIL() << GetParam().what << " was accepted";
  } catch (const PortBusError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().takenBy), std::string::npos) << e.what();
  }
  // A refusal must leave nothing half installed. This holds for the last row too, where the error
  // comes out of a whole MachineInit and not out of a single registration.
  EXPECT_EQ(PortHandlersInUse(), inUse);
  ExpectStandardPortsIntact();
}

// The rows depend on the machine the test builds: 0x323 is the GUS's register select only because
// the base there is 0x220 (0x220 + 0x103).
INSTANTIATE_TEST_SUITE_P(
    Table, PortBusOverlap,
    ::testing::Values(Overlap{"a DAC on the keyboard port", [] { DacPortInstall(0x60); }, "keyboard data"},
                      Overlap{"a DAC on the GUS's register select", [] { DacPortInstall(0x323); },
                              "GUS register select"},
                      Overlap{"a second handler on the DAC data port",
                              [] {
                                RegisterPort(PortDacData, {"intruder", nullptr, nullptr, nullptr});
                              },
                              "VGA DAC data"},
                      Overlap{"a machine whose DAC sits on input status 1",
                              [] {
                                MachineConfig c;
                                c.dacPort = PortInputStatus1;
                                MachineInit(c);
                              },
                              "VGA input status 1"}));

TEST(PortBus, ExhaustionIsRefusedAndTheTableStaysUsable) {
  TestMachine machine;
  int inUse = PortHandlersInUse();
  uint16_t port = 0x1000;
  // Fills the slots left over by the standard machine, one port each from 0x1000 up. Afterwards
  // port is the first number without a filler, so the next registration can fail only for want of
  // a slot, not because of an overlap.
  for (int i = inUse; i < PortHandlerSlots; ++i) RegisterPort(port++, {"filler", nullptr, nullptr, nullptr});
  try {
    RegisterPort(port, {"one too many", nullptr, nullptr, nullptr});
    FAIL() << "a handler beyond the last slot was accepted";
  } catch (const PortBusError& e) {
    EXPECT_NE(std::string(e.what()).find("slots"), std::string::npos) << e.what();
  }
  EXPECT_EQ(PortHandlerName(port), nullptr);
  // Giving up one filler must free exactly the slot needed, and the port number refused a moment
  // ago must now be accepted.
  UnregisterPort(0x1000);
  RegisterPort(port, {"fits again", nullptr, nullptr, nullptr});
  EXPECT_STREQ(PortHandlerName(port), "fits again");
  ExpectStandardPortsIntact();
}

// --- every subsystem resets by construction ---

// One subsystem: make it dirty through its own interface, then see that building the machine again
// gives back the record a fresh build gave.
struct Subsystem {
  const char* name;
  std::function<void()> dirty;
  std::function<std::function<bool()>()> snapshot;  // returns "is the record as it was then?"
};

// Works in two stages. The table is built before any machine exists, so this outer call keeps only
// a reference to the record. The test calls the returned function once its machine stands, and
// only then is the copy made that the final comparison uses. The record must be copyable and have
// an operator==.
template <class Record>
std::function<std::function<bool()>()> Snapshot(Record& record) {
  return [&record] {
    auto copy = std::make_shared<Record>(record);
    return std::function<bool()>([&record, copy] { return record == *copy; });
  };
}

void PlayNoteOnGus() {
  // The GUS is programmed by index: a write to 0x103 selects a register and the data write after
  // it goes to that register, so each select must come before its data. Byte values go to 0x105,
  // the 16-bit one to 0x104.
  OutPort8(DevicePort(Device::Gus, 0x103), 0x4C);
  OutPort8(DevicePort(Device::Gus, 0x105), 0x03);
  OutPort8(DevicePort(Device::Gus, 0x102), 3);
  OutPort8(DevicePort(Device::Gus, 0x103), 0x09);
  OutPort16(DevicePort(Device::Gus, 0x104), 0xF000);
  OutPort8(DevicePort(Device::Gus, 0x103), 0x00);
  OutPort8(DevicePort(Device::Gus, 0x105), 0x08);
  OutPort8(DevicePort(Device::Gus, 0x103), 0x44);
  OutPort8(DevicePort(Device::Gus, 0x105), 0x01);
  OutPort8(DevicePort(Device::Gus, 0x107), 0x55);
}

void RunTimerAt60Hz() {
  // The control word announces a divisor sent low byte first. The two bytes make 0x4DAE = 19886,
  // and 1193182 Hz / 19886 is about 60 Hz, so the 50 ms wait covers about three periods.
  OutPort8(PortPitControl, 0x34);
  OutPort8(PortPitChannel0, 0xAE);
  OutPort8(PortPitChannel0, 0x4D);
  DelayMs(50);
}

const Subsystem MachineSubsystems[] = {
    {"machine time", [] { ChargeNs(123456789); }, Snapshot(MachineTime)},
    {"clock",
     [] {
       DelayMs(100);
       MachineAllowQuit(true);
       MachineAllowQuit(false);
     },
     Snapshot(Clock)},
    {"sound",
     [] {
       PlayNoteOnGus();
       DelayMs(100);
     },
     Snapshot(Sound)},
    {"scheduler", [] { RunTimerAt60Hz(); }, Snapshot(Scheduler)},
    {"interrupts",
     [] {
       DosSetVector(0x1C, [] {});
       RunTimerAt60Hz();
       // The timer still runs at 60 Hz, so at least one tick, due every 16.7 ms, falls within the
       // 30 ms during which interrupts are off.
       bool was = DisableInterrupts();
       DelayMs(30);
       (void)was;  // left disabled, with a request pending
     },
     Snapshot(Interrupts)},
    {"port bus",
     [] {
       // Static, because the bus keeps the pointer after this function returns, until the rebuild.
       static std::vector<PortEvent> recorder;
       AttachPortRecorder(&recorder);
       RegisterPort(0x300, {"extra", nullptr, nullptr, nullptr});
       UnregisterPort(PortKeyboardData);
     },
     Snapshot(Bus)},
    {"port dispatch",
     [] {
       RegisterPort(0x300, {"extra", nullptr, nullptr, nullptr});
       UnregisterPort(PortKeyboardData);
     },
     Snapshot(PortDispatch)},
    {"interrupt controller",
     [] {
       OutPort8(PortPicCommand, 0x20);
       // Switched off before the timer starts, unlike in the interrupts row, so none of its ticks
       // can be delivered.
       bool was = DisableInterrupts();
       RunTimerAt60Hz();
       (void)was;  // left disabled, with a request kept
     },
     Snapshot(Pic)},
    {"PIT",
     [] {
       RunTimerAt60Hz();
       // A latch command for channel 0 whose count is not read afterwards.
       OutPort8(PortPitControl, 0x00);
     },
     Snapshot(Pit)},
    {"VGA",
     [] {
       BiosSetVideoMode(0x13);
       DisplayWindow()[100] = 7;
       OutPort8(PortDacWriteIndex, 9);
       // A palette entry takes three writes, red, green and blue. Just one is made here, and just
       // one read below, so the DAC is left in the middle of an entry.
       OutPort8(PortDacData, 63);
       OutPort8(PortDacReadIndex, 4);
       InPort8(PortDacData);
     },
     Snapshot(Vga)},
    {"co-processor", [] { FpuInit(); }, Snapshot(Fpu)},
    {"GUS",
     [] {
       PlayNoteOnGus();
       DelayMs(5);
     },
     Snapshot(Gf1)},
    {"DAC",
     [] {
       DacPortInstall(0x378);
       OutPort8(0x378, 0x20);
       DelayMs(2);
     },
     Snapshot(DacPort)},
    {"Sound Blaster",
     [] {
       SoundBlasterInstall(0x220);
       // Writing 1 and then 0 to the reset port resets the DSP. The direct output command takes
       // the byte after it as its sample, so 0xF0 is data, not a command.
       OutPort8(0x226, 1);
       OutPort8(0x226, 0);
       OutPort8(0x22C, SbCommandSpeakerOn);
       OutPort8(0x22C, SbCommandDirectOutput);
       OutPort8(0x22C, 0xF0);
     },
     Snapshot(SoundBlaster)},
    {"DOS",
     [] {
       DosSetDate(DosDate{2001, 2, 3});
       DosSetTime(DosTime{4, 5, 6, 7});
       // Static, so that the file variable still exists when the rebuild closes it, long after
       // this function has returned.
       static DosFile left, never;
       DosAssign(left, "/dev/null");
       DosReset(left, 1);  // left open: the rebuild closes it
       DosClose(never);    // not open: an error pending
     },
     Snapshot(Dos)},
};

class MachineReset : public ::testing::TestWithParam<Subsystem> {};

TEST_P(MachineReset, ADirtySubsystemRebuildsToAFreshOne) {
  TestMachine machine;
  // Taken before anything is made dirty, so it holds the state of a first build. The keyboard's
  // last code is noted beside it, since the Esc posted below must be gone after the rebuild in
  // every row.
  auto unchanged = GetParam().snapshot();
  uint8_t key = KeyboardLastScanCode();
  GetParam().dirty();
  KeyboardPostScanCode(ScanEsc);
  // Without this check a row whose dirtying had no effect would pass without testing anything.
  EXPECT_FALSE(unchanged()) << GetParam().name << ": the dirtying changed nothing";
  // Two rows return with interrupts disabled. They are enabled again here, after the check above
  // has seen the dirty record.
  RestoreInterrupts(true);
  machine.Rebuild();
  EXPECT_TRUE(unchanged()) << GetParam().name << " differs from a freshly built one";
  EXPECT_EQ(KeyboardLastScanCode(), key);
}

INSTANTIATE_TEST_SUITE_P(Table, MachineReset, ::testing::ValuesIn(MachineSubsystems),
                         [](const ::testing::TestParamInfo<Subsystem>& param) {
                           std::string n = param.param.name;
                           // Test names may hold only letters, digits and underscores, so
                           // "co-processor" becomes "co_processor". The cast is needed because
                           // isalnum is undefined for a negative char.
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// The program's records: ResetProgramState rebuilds each of them from its own registration.
template <class Record>
std::function<bool()> IsFresh(Record& record) {
  // No earlier copy is needed here, unlike in Snapshot: a program record counts as fresh when it
  // equals a default-constructed one. That one is built at each call, so the same function serves
  // before and after the reset.
  return [&record] {
    auto fresh = std::make_unique<Record>();
    return record == *fresh;
  };
}

TEST(ProgramReset, EveryRecordOfAPlayedRunComesBackFresh) {
  TestMachine machine({.player = true});
  std::vector<uint8_t> song;
  {
    ModuleBuilder m;
    m.samples[0].data = SquareWave(2000, 20);
    m.SetCell(0, 0, 0, 1, 428, 0xF, 3);
    song = m.Build();
  }
  // These are assertions because everything after them needs a song that is really playing.
  ASSERT_TRUE(SelectDevice(DeviceGus, 0x220));
  ASSERT_TRUE(LoadModuleFromMemory(song.data(), song.size()));
  ASSERT_TRUE(StartPlayback(44100));
  DelayMs(200);
  StopPlayback();
  // The song played through the GUS, so the software mixer is started by hand and stepped by one
  // sample.
  MixerStart(22050, 0x378, 0);
  MixNextSample();
  // No scene runs in this test, so their records are changed directly. Each value must differ from
  // the field's default, or the check that the record is dirty fails.
  Timeline.currentStep = 12;
  Demo.gusPort = 0x240;
  Random.seed = 99;
  GusDriver.mixRate = 22050;
  Pictures.creditsJitter = 3;
  Plasma.scratch[1] = 5;
  EndWord.drop[2] = 4;
  Title.brightness[7] = 1;
  Greetings.levels[1][2] = 3;
  NoiseTunnel.spinPhase = 9;
  SpiralTunnel.bounceStep = -1;

  const std::pair<const char*, std::function<bool()>> records[] = {
      {"TickEngine", IsFresh(TickEngine)},
      {"Mixer", IsFresh(Mixer)},
      {"PlayerControl", IsFresh(PlayerControl)},
      {"GusDriver", IsFresh(GusDriver)},
      {"Timeline", IsFresh(Timeline)},
      {"Random", IsFresh(Random)},
      {"Pictures", IsFresh(Pictures)},
      {"Plasma", IsFresh(Plasma)},
      {"EndWord", IsFresh(EndWord)},
      {"Title", IsFresh(Title)},
      {"Greetings", IsFresh(Greetings)},
      {"NoiseTunnel", IsFresh(NoiseTunnel)},
      {"SpiralTunnel", IsFresh(SpiralTunnel)},
  };
  // Proves each record dirty first; otherwise the same loop after the reset could pass on a record
  // that was never touched.
  for (const auto& [name, fresh] : records) EXPECT_FALSE(fresh()) << name << " was not dirty";
  EXPECT_TRUE(Module.loaded);
  EXPECT_GT(SyncTicks.Peek(), 0);

  ResetProgramState();
  for (const auto& [name, fresh] : records) EXPECT_TRUE(fresh()) << name << " was not reset";
  // These are checked field by field because they are not in the list above. The song's patterns
  // and sample lengths must go too, not just the loaded flag.
  EXPECT_FALSE(Module.loaded);
  EXPECT_EQ(Module.patterns[0], nullptr);
  EXPECT_EQ(Module.samples[0].length, 0);
  EXPECT_EQ(SyncTicks.Peek(), 0);
  EXPECT_EQ(PlayerPosition.Peek(), 0);
  EXPECT_EQ(Demo.gusPort, 0);
}

}  // namespace
