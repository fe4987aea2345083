// Display layer: page operations, plotting, palette routines and their port traffic, the fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "test_support.h"
#include "vga/palette.h"
#include "vga/screen.h"

namespace {

// Reads the DAC state directly instead of through the ports, so checking an entry adds nothing to
// a port recording.
DacColour Entry(int i) {
  return DacColour{Vga.dac[i][0], Vga.dac[i][1], Vga.dac[i][2]};
}

TEST(Palette, EntryRoutinesUseTheDacPortsInOrder) {
  TestMachine machine;
  std::vector<PortEvent> rec;
  AttachPortRecorder(&rec);
  SetDacEntry(7, 1, 2, 3);
  DacColour c = GetDacEntry(7);
  AttachPortRecorder(nullptr);
  // The whole port sequence is compared in order: one index write to 0x3C8 and three data writes,
  // then one index write to 0x3C7 and three data reads. The index is written once because the DAC
  // steps through the components by itself.
  std::vector<PortEvent> want = {{PortOp::Out8, 0x3C8, 7}, {PortOp::Out8, 0x3C9, 1}, {PortOp::Out8, 0x3C9, 2},
                                 {PortOp::Out8, 0x3C9, 3}, {PortOp::Out8, 0x3C7, 7}, {PortOp::In8, 0x3C9, 1},
                                 {PortOp::In8, 0x3C9, 2},  {PortOp::In8, 0x3C9, 3}};
  EXPECT_EQ(rec, want);
  EXPECT_EQ(c, (DacColour{1, 2, 3}));
  // A component has 6 bits, so 70 is stored as 70 - 64 = 6.
  SetDacEntryBios(9, 70, 5, 6);
  EXPECT_EQ(Entry(9), (DacColour{6, 5, 6}));
}

TEST(Palette, LoadPaletteStreamsEntries0To254) {
  TestMachine machine;
  std::vector<uint8_t> blob(768);
  for (int i = 0; i < 768; ++i) blob[i] = static_cast<uint8_t>(i % 64);
  blob[765] = 1;
  blob[766] = 2;
  blob[767] = 3;
  // Entry 255 gets values that differ from the blob's last triple, so a load that ran one entry
  // too far would show.
  SetDacEntry(255, 40, 41, 42);
  std::vector<PortEvent> rec;
  AttachPortRecorder(&rec);
  LoadPalette(blob.data());
  AttachPortRecorder(nullptr);
  // One index write, then 255 entries of 3 bytes: 765 data writes.
  ASSERT_EQ(rec.size(), 1u + 765u);
  EXPECT_EQ(rec[0], (PortEvent{PortOp::Out8, 0x3C8, 0}));
  for (int k = 0; k < 765; ++k) EXPECT_EQ(rec[1 + k], (PortEvent{PortOp::Out8, 0x3C9, blob[k]}));
  EXPECT_EQ(Entry(255), (DacColour{40, 41, 42}));
  EXPECT_EQ(Entry(254), (DacColour{blob[762], blob[763], blob[764]}));
}

TEST(Palette, Ramps) {
  TestMachine machine;
  SetGreyBlueRamp();
  EXPECT_EQ(Entry(0), (DacColour{0, 0, 0}));
  // Red and green are the index divided by 4, blue is the index modulo 64. Entry 100 gives 25, 25
  // and 100 - 64 = 36.
  EXPECT_EQ(Entry(63), (DacColour{15, 15, 63}));
  EXPECT_EQ(Entry(64), (DacColour{16, 16, 0}));
  EXPECT_EQ(Entry(100), (DacColour{25, 25, 36}));
  EXPECT_EQ(Entry(255), (DacColour{63, 63, 63}));
  SetBlueRamp();
  EXPECT_EQ(Entry(255), (DacColour{0, 0, 63}));
  EXPECT_EQ(Entry(3), (DacColour{0, 0, 0}));
  // The blue ramp is the index divided by 4, so a step takes four entries: 3 still gives 0 and 4
  // gives 1.
  EXPECT_EQ(Entry(4), (DacColour{0, 0, 1}));
  SetRedRamp();
  EXPECT_EQ(Entry(255), (DacColour{63, 0, 0}));
  std::vector<PortEvent> rec;
  AttachPortRecorder(&rec);
  SetBlueRamp();
  AttachPortRecorder(nullptr);
  EXPECT_EQ(rec.size(), 1u + 768u);  // one index write, then 256 triples
}

TEST(Palette, FadeLeavesEntry0AndTakes64Retraces) {
  TestMachine machine;
  SetDacEntry(0, 63, 63, 63);
  SetDacEntry(1, 63, 10, 0);
  SetDacEntry(2, 5, 0, 40);
  // Starts the measurement on a retrace. From the middle of a frame the elapsed time would hold
  // less than 64 whole frames, and the division below would round it down.
  WaitRetrace();
  uint64_t t0 = MachineNowNs();
  FadeToBlack();
  EXPECT_EQ(Entry(0), (DacColour{63, 63, 63}));
  EXPECT_EQ(Entry(1), (DacColour{0, 0, 0}));
  EXPECT_EQ(Entry(2), (DacColour{0, 0, 0}));
  // The 64th retrace is waited for although the palette was black after 63.
  uint64_t frames = (MachineNowNs() - t0) * 70 / NsPerSecond;
  EXPECT_EQ(frames, 64u);
}

// Entry 1 as the display showed it at each retrace the fade waited for.
struct FadeWatch : MachineHost {
  std::vector<DacColour> shown;
  void OnRetrace(uint64_t, uint64_t, uint32_t count) override {
    // One call can report several retraces, so the entry is stored once for each, which keeps the
    // index in shown equal to the retrace number.
    for (uint32_t i = 0; i < count; ++i) shown.push_back(Entry(1));
  }
};

TEST(Palette, FadeStepsOneUnitPerRetrace) {
  TestMachine machine;
  SetDacEntry(1, 63, 10, 0);
  // Waits before the watch is installed, so this retrace is not recorded as part of the fade.
  WaitRetrace();
  FadeWatch watch;
  SetMachineHost(&watch);
  FadeToBlack();
  // The watch is a local object, so it is detached before it goes out of scope.
  SetMachineHost(nullptr);
  // The k-th retrace shows the palette after k steps: every component one lower, down to 0.
  ASSERT_EQ(watch.shown.size(), 64u);
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(watch.shown[static_cast<size_t>(k)], (DacColour{static_cast<uint8_t>(std::max(63 - k, 0)),
                                                              static_cast<uint8_t>(std::max(10 - k, 0)), 0}))
        << "retrace " << k;
  }
  EXPECT_EQ(watch.shown[10], (DacColour{53, 0, 0}));
}

TEST(Screen, PagesAndPlotting) {
  TestMachine machine;
  BiosSetVideoMode(0x13);
  PlotNonZero(0, 0, 0);
  PlotNonZero(5, 1, 7);
  // Colour 0 is plotted as 255; other colours are stored as given.
  EXPECT_EQ(Screen[0], 255);
  EXPECT_EQ(Screen[325], 7);
  // 205 * 320 = 65600, which wraps to 65600 - 65536 = 64.
  PlotNonZero(0, 205, 9);  // 16-bit offset: past the shown page, inside the window
  EXPECT_EQ(Vga.memory[64], 9);

  std::vector<uint8_t> page(PageBytes);
  for (uint32_t i = 0; i < PageBytes; ++i) page[i] = static_cast<uint8_t>(i * 7 + i / 320);
  // Kept to show that copying leaves the source page unchanged.
  std::vector<uint8_t> copy = page;
  uint64_t t0 = MachineNowNs();
  CopyPage(page.data(), Screen);
  // The copy costs exactly 4 ms of machine time.
  EXPECT_EQ(MachineNowNs() - t0, 4 * NsPerMs);
  EXPECT_EQ(std::vector<uint8_t>(Screen, Screen + PageBytes), page);
  EXPECT_EQ(page, copy);

  SetDacEntry(3, 10, 20, 30);
  ClearScreen();
  EXPECT_EQ(Entry(3), (DacColour{10, 20, 30}));
  for (uint32_t i = 0; i < PageBytes; ++i) ASSERT_EQ(Screen[i], 0);
  ClearPage(page.data());
  for (uint8_t b : page) ASSERT_EQ(b, 0);
  EXPECT_EQ(HighWord(-1), -1);
  EXPECT_EQ(HighWord(0x12345678), 0x1234);
  // -65537 is 0xFFFEFFFF, whose high word is -2. A division by 65536 would round towards zero and
  // give -1.
  EXPECT_EQ(HighWord(-65537), -2);
}

}  // namespace
