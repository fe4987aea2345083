// The fuzzer's seed modules: built here (DEMO_FUZZ_SEED_DIR=dir writes them), and the committed ones load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "board/machine.h"
#include "player/module.h"
#include "player/module_builder.h"
#include "player/player.h"
#include "player/player_control.h"
#include "test_support.h"

namespace {

// Small modules that between them reach every effect, both file kinds and the loader's guards.
std::map<std::string, std::vector<uint8_t>> SeedModules() {
  std::map<std::string, std::vector<uint8_t>> seeds;
  ModuleBuilder effects;
  effects.title = "effects";
  effects.samples[0].data = SquareWave(600, 30);
  effects.samples[1].data = SquareWave(200, 10);
  effects.samples[1].loopStart = 20;
  effects.samples[1].loopLength = 40;
  effects.samples[1].finetune = 0x19;
  effects.songLength = 2;
  effects.order[1] = 1;
  int row = 0;
  for (int effect = 0; effect < 16; ++effect) {
    effects.SetCell(row / 64, row % 64, effect % 4, 1 + effect % 2, 428 - effect * 8, effect, 0x31 + effect);
    ++row;
  }
  for (int sub = 0; sub < 16; ++sub) {
    effects.SetCell(row / 64, row % 64, sub % 4, 2, 320 + sub, 0xE, sub * 16 + 2);
    ++row;
  }
  effects.SetCell(1, 10, 0, 1, 1712, 0xD, 0x64);
  effects.SetCell(1, 11, 1, 0, 60, 0xB, 0x40);
  seeds["ok-effects.mod"] = effects.Build();

  ModuleBuilder fifteen;
  fifteen.signature = "";
  fifteen.samples[0].data = SquareWave(100, 10);
  fifteen.samples[0].loopStart = 10;
  fifteen.samples[0].loopLength = 50;
  fifteen.SetCell(0, 0, 0, 1, 428, 0xF, 0x98);
  fifteen.SetCell(0, 1, 1, 1, 214, 0x4, 0x48);
  seeds["ok-fifteen.mod"] = fifteen.Build();

  ModuleBuilder flt4;
  flt4.signature = "FLT4";
  flt4.samples[0].data = SquareWave(64, 8);
  flt4.samples[0].loopLength = 32;
  flt4.SetCell(0, 0, 0, 1, 856, 0x9, 0x01);
  flt4.SetCell(0, 0, 1, 1, 113, 0x0, 0xFF);
  seeds["ok-flt4.mod"] = flt4.Build();

  // The song's flow: speed 1 so that many rows go by, a pattern loop run twice, a break into the
  // next pattern's middle, a pattern delay, and a jump back to the start that ends the song.
  ModuleBuilder jumps;
  jumps.title = "jumps";
  jumps.samples[0].data = SquareWave(400, 20);
  jumps.samples[0].loopLength = 200;
  jumps.songLength = 3;
  jumps.order[1] = 1;
  jumps.order[2] = 0;
  jumps.SetCell(0, 0, 0, 1, 428, 0xF, 0x01);
  jumps.SetCell(0, 2, 1, 1, 320, 0xE, 0x60);
  jumps.SetCell(0, 5, 1, 1, 360, 0xE, 0x62);
  jumps.SetCell(0, 8, 2, 1, 214, 0xE, 0xE2);
  jumps.SetCell(0, 9, 3, 1, 500, 0xD, 0x32);
  jumps.SetCell(1, 40, 0, 1, 856, 0xB, 0x02);
  seeds["ok-jumps.mod"] = jumps.Build();

  std::vector<uint8_t> cut = effects.Build();
  cut.resize(cut.size() - 100);
  seeds["truncated.mod"] = cut;
  return seeds;
}

TEST(FuzzSeeds, CommittedSeedsLoadAsExpected) {
  if (const char* out = std::getenv("DEMO_FUZZ_SEED_DIR")) {
    for (const auto& [name, bytes] : SeedModules())
      ASSERT_TRUE(WriteBytes(std::string(out) + "/" + name, bytes));
  }
  TestMachine machine;
  PlayerReset();
  ASSERT_TRUE(SelectDevice(DeviceGus, 0x220));
  std::filesystem::path corpus = std::filesystem::path(DEMO_SOURCE_DIR) / "fuzz" / "corpus";
  int seen = 0;
  for (const auto& [name, bytes] : SeedModules()) {
    std::filesystem::path file = corpus / name;
    ASSERT_TRUE(std::filesystem::exists(file)) << name << " is missing: regenerate with DEMO_FUZZ_SEED_DIR";
    EXPECT_EQ(ReadFile(file), std::string(bytes.begin(), bytes.end())) << name << " differs from its builder";
    EXPECT_EQ(LoadModule(file.string().c_str()), name.rfind("ok-", 0) == 0) << name;
    ++seen;
  }
  EXPECT_GT(seen, 0);
  PlayerReset();
}

}  // namespace
