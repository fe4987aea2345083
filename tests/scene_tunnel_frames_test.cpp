// Tunnels and greetings on the headless clock: one whole run, frames taken at given ticks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "driver/program_state.h"
#include "driver/run_demo.h"
#include "board/machine.h"
#include "player/player.h"
#include "scenes/noise_tunnel.h"
#include "scenes/scenes.h"
#include "scenes/spiral_tunnel.h"
#include "vga/palette.h"
#include "test_support.h"

namespace {
// Takes the first frame shown at or after each wanted tick; stops the run after the last.
struct TickFrames : MachineHost {
  std::map<int32_t, std::unique_ptr<Frame>> frames;
  int32_t stopTick = 0;
  void OnRetrace(uint64_t, uint64_t, uint32_t) override {
    int32_t now = SyncTicks.Peek();
    for (auto& [tick, frame] : frames)
      if (!frame && now >= tick) {
        frame = std::make_unique<Frame>();
        CaptureFrame(*frame);
      }
  }
  void OnForegroundTick(uint64_t) override {
    if (SyncTicks.Peek() >= stopTick) throw MachineStop();
  }
};

bool RowsBlack(const Frame& f, int first, int last) {
  for (int o = first * 320; o < (last + 1) * 320; ++o)
    if (f.pixels[o] != 0) return false;
  return true;
}
int DistinctValues(const Frame& f, int first, int last) {
  bool seen[256] = {};
  int n = 0;
  for (int o = first * 320; o < (last + 1) * 320; ++o) n += !seen[f.pixels[o]], seen[f.pixels[o]] = true;
  return n;
}
DacColour Dac(const Frame& f, int i) {
  return {f.dac[3 * i], f.dac[3 * i + 1], f.dac[3 * i + 2]};
}

class TunnelFramesTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("scene-frames-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    host_ = new TickFrames;
    for (int32_t tick : {1400, 1700, 2000, 3200, 3800, 4350, 4900}) host_->frames[tick] = nullptr;
    host_->stopTick = 4901;
    // The demo writes 1234.mod into its DOS root.
    auto machine = std::make_unique<TestMachine>(TestMachineOptions{.host = host_, .dosRoot = dir.string()});
    ResetProgramState();  // a fresh program: earlier tests in this process may have run one
    DosConsole console;
    console.write = [](std::string_view) {};
    console.readChar = [pos = 0]() mutable { return "2\n"[pos] ? "2\n"[pos++] : EOF; };
    SetDosConsole(console);
    try {
      RunDemo();
    } catch (const MachineStop&) {
    }
    SetDosConsole(DosConsole{});
    machine.reset();
    ReleaseNoiseTunnel();  // the run was cut off before its release
    std::filesystem::remove_all(dir);
  }
  static void TearDownTestSuite() { delete host_; }
  static const Frame& At(int32_t tick) {
    const auto& f = host_->frames.at(tick);
    if (!f) throw std::runtime_error("no frame at tick " + std::to_string(tick));
    return *f;
  }
  static TickFrames* host_;
};
TickFrames* TunnelFramesTest::host_ = nullptr;

void CheckNoiseTunnelPhasesAndTheBlueTunnel() {
  using T = TunnelFramesTest;
  const DacColour blueTop{0, 0, 63}, redTop{63, 0, 0};
  struct Case {
    int32_t tick;
    DacColour top;
  } cases[] = {{1400, blueTop}, {1700, redTop}, {2000, redTop}, {3200, blueTop}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    const Frame& f = T::At(c.tick);
    EXPECT_EQ(Dac(f, 255), c.top);
    EXPECT_TRUE(RowsBlack(f, 0, 24));
    EXPECT_TRUE(RowsBlack(f, 175, 199));
    EXPECT_GT(DistinctValues(f, 25, 174), 100);  // textured, not flat
    EXPECT_FALSE(RowsBlack(f, 25, 25));
    EXPECT_FALSE(RowsBlack(f, 174, 174));
  }
}

void CheckSpiralShowsOnlyItsWindow() {
  using T = TunnelFramesTest;
  const Frame& f = T::At(3800);
  EXPECT_EQ(Dac(f, 255), (DacColour{0, 0, 63}));
  EXPECT_TRUE(RowsBlack(f, 0, 29));
  EXPECT_TRUE(RowsBlack(f, 170, 199));
  EXPECT_GT(DistinctValues(f, 30, 169), 100);
}

void CheckGreetingsPagesShareOneBackground() {
  using T = TunnelFramesTest;
  const Frame& second = T::At(4350);
  const Frame& last = T::At(4900);
  int text = 0, compared = 0;
  for (const Frame* f : {&second, &last}) {
    EXPECT_EQ(Dac(*f, 100), (DacColour{25, 25, 36}));
    EXPECT_TRUE(RowsBlack(*f, 0, 24));
    EXPECT_TRUE(RowsBlack(*f, 175, 199));
  }
  for (int o = 25 * 320; o < 175 * 320; ++o) {
    uint8_t a = second.pixels[o], b = last.pixels[o];
    text += a > 64;
    // Pattern texels are 1..64; text and its fringes are 51 and above 64.
    if (a > 64 || b > 64 || a == 51 || b == 51) continue;
    ++compared;
    ASSERT_EQ(a, b) << "pixel " << o % 320 << "," << o / 320;
  }
  EXPECT_GT(text, 4000);           // six lines of names over the pattern
  EXPECT_GT(compared, 150 * 200);  // most of the band is pattern on both pages
  // The closing line sits in rows 100..115 only.
  for (int o = 25 * 320; o < 175 * 320; ++o)
    if (last.pixels[o] > 64) {
      ASSERT_TRUE(o / 320 >= 100 && o / 320 < 116) << o;
    }
}
// One run of the demo serves every check: it is the slow part.
TEST_F(TunnelFramesTest, TunnelsSpiralAndGreetingsOnTheTimeline) {
  {
    SCOPED_TRACE("noise tunnel");
    CheckNoiseTunnelPhasesAndTheBlueTunnel();
  }
  {
    SCOPED_TRACE("spiral");
    CheckSpiralShowsOnlyItsWindow();
  }
  {
    SCOPED_TRACE("greetings");
    CheckGreetingsPagesShareOneBackground();
  }
}
}  // namespace
