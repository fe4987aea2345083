// Quadrant plasma: palette, pattern values, the image's placement and wrapping, rotation, and the scene's
// timing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devices/keyboard.h"
#include "scene_test_support.h"
#include "scenes/plasma.h"
#include "scenes/scenes.h"
#include "vga/palette.h"

namespace {

// Checks the quadrant plasma from its building blocks up to the finished scene: palette, pattern
// values, image placement, palette rotation and timing. The image is drawn once, and after that
// the movement comes from rotating DAC colours 1 to 255 while the pixels stay still. Colour 0
// stays outside both the palette and the image, which lets the tests treat a non-zero pixel on a
// cleared screen as drawn. DAC snapshots are taken straight from the emulated VGA state, and a
// freshly built palette serves as the reference for rotated ones.
std::vector<DacColour> ReadDac() {
  std::vector<DacColour> d;
  for (int i = 0; i < 256; ++i) d.push_back(DacColour{Vga.dac[i][0], Vga.dac[i][1], Vga.dac[i][2]});
  return d;
}

class PlasmaTest : public ::testing::Test {
 protected:
  void SetUp() override { FreshSceneMachine(); }
  void TearDown() override { MachineShutdown(); }
};

TEST_F(PlasmaTest, PlotNonZeroMapsOffsetsAndNeverWritesColourZero) {
  PlotNonZero(0, 0, 0);
  PlotNonZero(5, 1, 7);
  // A value of 0 is stored as 255, since 0 is reserved for the background and does not take part
  // in the rotation.
  EXPECT_EQ(Screen[0], 255);
  EXPECT_EQ(Screen[325], 7);
}

TEST_F(PlasmaTest, PaletteIsOneSinePeriodWithRedEqualBlue) {
  Vga.dac[0][0] = 9;
  BuildPlasmaPalette(255);
  EXPECT_EQ(Vga.dac[0][0], 9) << "colour 0 is not part of the plasma palette";
  for (int i = 1; i <= 255; ++i) {
    // The mirror has no slot for colour 0, so colour i sits at byte 3 * (i - 1): colour 1 at 0,
    // colour 255 at 762.
    const uint8_t* t = Plasma.paletteMirror + 3 * (i - 1);
    ASSERT_EQ(Vga.dac[i][0], t[0]);
    ASSERT_EQ(Vga.dac[i][1], t[1]);
    ASSERT_EQ(Vga.dac[i][2], t[2]);
    ASSERT_EQ(t[0], t[2]);
    ASSERT_GE(t[0], 2);
    ASSERT_LE(t[0], 62);
    ASSERT_GE(t[1], 2);
    ASSERT_LE(t[1], 62);
  }
  // Red and blue follow a sine and green a cosine, each swinging 30 around 32. Index 64 is 64/255
  // of a turn, about 90.4 degrees, so red peaks at 62 while green is back at 32.
  struct Case {
    int index;
    DacColour colour;
  };
  // 255: a full turn; 64: just past a quarter turn; 128: just past a half turn.
  for (Case c : {Case{255, {32, 62, 32}}, Case{64, {62, 32, 62}}, Case{128, {32, 2, 32}}})
    EXPECT_EQ(GetDacEntry(static_cast<uint8_t>(c.index)), c.colour) << c.index;
}

TEST_F(PlasmaTest, PaletteOfCountZeroDoesNothing) {
  std::vector<PortEvent> events;
  std::vector<DacColour> before = ReadDac();
  uint64_t t = MachineNowNs();
  // Recording covers just the call under test, so an empty list means it never touched the DAC
  // ports; the unchanged clock shows it cost no machine time either.
  AttachPortRecorder(&events);
  BuildPlasmaPalette(0);
  AttachPortRecorder(nullptr);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(ReadDac(), before);
  EXPECT_EQ(MachineNowNs(), t);
}

TEST_F(PlasmaTest, PatternValuesAtTheOrigin) {
  EXPECT_EQ(PlasmaValue(0, 0, 1), 0.0f);
  EXPECT_EQ(PlasmaValue(0, 0.5f, 2), 0.0f);
  EXPECT_EQ(PlasmaValue(0, 0.5f, 3), 128.0f);
  EXPECT_EQ(PlasmaValue(0, 0.5f, 4), 200.0f);
  // No other kind is drawn; one asked for anyway is 0, not an uninitialised value.
  EXPECT_EQ(PlasmaValue(3, 4, 0), 0.0f);
  EXPECT_EQ(PlasmaValue(3, 4, 5), 0.0f);
}

TEST_F(PlasmaTest, ImageCellsLandInTheirQuartersWithWrappedColours) {
  std::memset(Screen, 7, 65536);
  DrawPlasmaImage();
  struct Case {
    int kind, x, y;
    uint8_t colour;
  };
  // Truncated values: kind 1 at (50, 1) is -0.13 -> 0 -> colour 255; kind 2 at
  // (75, 1) is -73 -> 183; kind 3 at (100, 75) is -212 -> 44. Kind 1 at (125, 1)
  // and (115, 49) is 199.999994, which only the single-precision result makes 200.
  const Case cases[] = {{1, 125, 1, 200},  {1, 115, 49, 200}, {1, 50, 1, 255},  {1, 30, 60, 81},
                        {1, 140, 70, 177}, {2, 75, 1, 183},   {2, 80, 20, 204}, {3, 80, 20, 131},
                        {3, 100, 75, 44},  {4, 159, 75, 108}, {4, 50, 1, 198},  {4, 120, 40, 171}};
  for (const Case& c : cases) {
    // Kinds 2 and 4 are mirrored left to right, kinds 3 and 4 top to bottom. Kind 4 at (159, 75)
    // therefore lands at column 319 - 159 = 160 and row 175 - 75 = 100.
    int sx = (c.kind == 1 || c.kind == 3) ? c.x : 319 - c.x;
    int sy = (c.kind <= 2) ? 25 + c.y : 175 - c.y;
    EXPECT_EQ(Screen[sy * 320 + sx], c.colour) << "kind " << c.kind << " at " << c.x << "," << c.y;
  }
  // The band is columns 1..318 and rows 26..174, and it never holds colour 0.
  for (int o = 0; o < 65536; ++o) {
    int x = o % 320, y = o / 320;
    bool band = o < 64000 && x >= 1 && x <= 318 && y >= 26 && y <= 174;
    if (band) {
      ASSERT_NE(Screen[o], 0) << x << "," << y;
    } else {
      ASSERT_EQ(Screen[o], 7) << x << "," << y;
    }
  }
}

TEST_F(PlasmaTest, ImageTakesAboutTwoSecondsAndGrowsFromTheSides) {
  // Samples row 60 at every retrace while the image is being drawn. Columns 150 and 10 stand for
  // the centre and edge of the left half, and 169 and 309 are their mirror images on the right.
  struct Watcher : MachineHost {
    int retraces = 0;
    bool edgesBeforeCentre = true;
    void OnRetrace(uint64_t, uint64_t, uint32_t) override {
      ++retraces;
      // Columns fill outward-in: a centre column is never drawn before an edge column.
      if (Vga.memory[60 * 320 + 150] != 0 && Vga.memory[60 * 320 + 10] == 0) edgesBeforeCentre = false;
      if (Vga.memory[60 * 320 + 169] != 0 && Vga.memory[60 * 320 + 309] == 0) edgesBeforeCentre = false;
      // At about 70 retraces a second this is one second in. The flag starts false, so a drawing
      // that ends before the 70th retrace fails the test as well.
      if (retraces == 70) {
        halfway = Vga.memory[60 * 320 + 20] != 0 && Vga.memory[60 * 320 + 140] == 0 &&
                  Vga.memory[60 * 320 + 299] != 0 && Vga.memory[60 * 320 + 179] == 0;
      }
    }
    bool halfway = false;
  } watcher;
  SetMachineHost(&watcher);
  uint64_t start = MachineNowNs();
  DrawPlasmaImage();
  // The watcher is a local object, so it has to be detached before it goes out of scope.
  SetMachineHost(nullptr);
  double seconds = static_cast<double>(MachineNowNs() - start) / NsPerSecond;
  EXPECT_GT(seconds, 1.8);
  EXPECT_LT(seconds, 2.2);
  EXPECT_TRUE(watcher.edgesBeforeCentre);
  EXPECT_TRUE(watcher.halfway) << "after one second about half of each half is drawn";
}

TEST_F(PlasmaTest, RotationShiftsColoursDownAndReturnsAfter255Steps) {
  BuildPlasmaPalette(255);
  // Marks colour 0 so that the final comparison also shows the rotation leaving it alone.
  Vga.dac[0][1] = 5;
  std::vector<DacColour> built = ReadDac();
  std::vector<PortEvent> events;
  AttachPortRecorder(&events);
  RotatePlasmaPalette();
  AttachPortRecorder(nullptr);
  // One write of the start index 1 to port 0x3C8, then 255 colours of three components each to
  // 0x3C9: 1 + 765 = 766.
  ASSERT_EQ(events.size(), 766u);
  EXPECT_EQ(events[0], (PortEvent{PortOp::Out8, 0x3C8, 1}));
  for (size_t i = 1; i < events.size(); ++i) ASSERT_EQ(events[i].port, 0x3C9);
  std::vector<DacColour> once = ReadDac();
  for (int j = 1; j <= 254; ++j) ASSERT_EQ(once[j], built[j + 1]) << j;
  EXPECT_EQ(once[255], built[1]);
  // One rotation has already been done, so 254 more complete the full cycle of 255.
  for (int step = 1; step < 255; ++step) RotatePlasmaPalette();
  EXPECT_EQ(ReadDac(), built);
}

TEST_F(PlasmaTest, SceneStartedPastItsMarkDrawsEverythingAndRotatesAtMostOnce) {
  struct Case {
    int32_t ticks;
    int rotations;
  };
  for (Case c : {Case{2901, 1}, Case{2902, 0}}) {
    FreshSceneMachine(c.ticks);
    QuadrantPlasmaScene();
    EXPECT_NE(Screen[100 * 320 + 160], 0) << "the whole image is drawn first";
    // The displayed colours must be saved first, because building the reference palette overwrites
    // the same DAC.
    std::vector<DacColour> shown = ReadDac();
    BuildPlasmaPalette(255);
    std::vector<DacColour> built = ReadDac();
    EXPECT_EQ(shown[1], built[1 + c.rotations]) << c.ticks;
    // After one rotation the last colour has wrapped round to the built colour 1; with none it is
    // still the built colour 255.
    EXPECT_EQ(shown[255], built[c.rotations ? 1 : 255]) << c.ticks;
  }
}

TEST_F(PlasmaTest, EscHeldDoesNotShortenTheDrawing) {
  KeyboardPostScanCode(ScanEsc);
  QuadrantPlasmaScene();
  EXPECT_NE(Screen[100 * 320 + 160], 0);
  EXPECT_GT(static_cast<double>(MachineNowNs()) / NsPerSecond, 1.8);
  // Drawing alone takes about two seconds, so the upper bound shows that the scene leaves soon
  // after the image is complete.
  EXPECT_LT(static_cast<double>(MachineNowNs()) / NsPerSecond, 2.2);
}

TEST(PlasmaScene, BandOnlyAndColoursCyclingOnTheHeadlessClock) {
  DemoRun run = RunWholeDemo({2600, 2610}, 2620);
  ASSERT_TRUE(run.atTick.count(2600) && run.atTick.count(2610));
  const ScreenShot& s = run.atTick.at(2600);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      bool band = x >= 1 && x <= 318 && y >= 26 && y <= 174;
      if (band) {
        ASSERT_NE(s.At(x, y), 0) << x << "," << y;
      } else {
        ASSERT_EQ(s.At(x, y), 0) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(s.pixels, run.atTick.at(2610).pixels) << "no pixel changes once drawn";
  // The DAC holds a rotation of the built palette, and it moves between the two ticks.
  std::vector<DacColour> built;
  {
    // The reference palette is built on a separate short-lived machine after the demo run has
    // ended; the run's screens and DAC values are already held in its shots.
    TestMachine machine;
    BuildPlasmaPalette(255);
    built = ReadDac();
  }
  // Finds how many steps a captured DAC is rotated from the built palette, or -1 if no rotation
  // matches. The modulo works on 0 to 254 so that colour 0 is skipped: for r = 1 and j = 255, (254
  // + 1) % 255 = 0 selects built colour 1.
  auto rotationOf = [&](const ScreenShot& shot) {
    for (int r = 0; r < 255; ++r) {
      bool match = true;
      for (int j = 1; j <= 255 && match; ++j) {
        const DacColour& want = built[1 + (j - 1 + r) % 255];
        match = shot.dac[j][0] == want.red && shot.dac[j][1] == want.green && shot.dac[j][2] == want.blue;
      }
      if (match) return r;
    }
    return -1;
  };
  int r1 = rotationOf(s), r2 = rotationOf(run.atTick.at(2610));
  // Both must be real rotations before they are compared, otherwise a -1 from one failed match
  // would pass as a difference.
  EXPECT_GE(r1, 0);
  EXPECT_GE(r2, 0);
  EXPECT_NE(r1, r2);
}

}  // namespace
