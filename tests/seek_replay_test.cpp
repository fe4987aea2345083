// Seeking as the window does it: after seeks back and forth (a restart among them), the sound from the
// last seek on is, byte for byte, what the capture's replay of the same input log gives from that point.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "driver/program_state.h"
#include "driver/run_demo.h"
#include "host/headless_host.h"
#include "host/seek.h"
#include "player/player.h"
#include "test_support.h"

namespace {

// The host behind the seek: takes the sound of the current stretch and asks for the next seek when the
// run reaches the machine time the script names.
struct SeekScript : MachineHost {
  struct Step {
    uint64_t atNs;  // machine time within the stretch that asks
    SeekTarget target;
  };
  SeekController* seek = nullptr;
  std::vector<Step> steps;
  size_t next = 0;
  bool asked = false;
  std::vector<int16_t> sound;  // of the current stretch
  SeekPoint from;
  int opens = 0;

  void Opened(const SeekPoint& point) {
    from = point;
    sound.clear();
    asked = false;
    ++opens;
  }
  void OnAudio(const int16_t* stereo, size_t frames) override {
    sound.insert(sound.end(), stereo, stereo + frames * 2);
  }
  void OnForegroundTick(uint64_t timeNs) override {
    if (asked || next >= steps.size() || timeNs < steps[next].atNs) return;
    asked = true;
    seek->RequestSeek(steps[next++].target);
  }
};

SeekTarget AtTime(uint64_t ns) {
  return ns == 0 ? SeekTarget::Start() : SeekTarget::AtTime(ns);
}
SeekTarget AtTick(int32_t tick) {
  return SeekTarget::AtTick(tick);
}

TEST(SeekReplay, TheSoundFromTheLastSeekOnEqualsTheReplayOfTheSameInput) {
  TempDir dir;
  SeekScript script;
  script.steps = {
      {10 * NsPerSecond, AtTime(30 * NsPerSecond)},  // forward: the run goes on unseen
      {32 * NsPerSecond, AtTime(0)},                 // back to the very start
      {3 * NsPerSecond, AtTick(4255)},               // forward by tick (where the greetings begin)
      {75 * NsPerSecond, AtTime(40 * NsPerSecond)},  // back into the plasma, then to the end
  };
  MachineConfig config;
  config.gusBasePort = 0x220;
  config.dosRoot = dir.path.string();
  SeekProgram program{RunDemo, ResetProgramState, [] { return SyncTicks.Peek(); }};
  // The answer is typed live; Esc after the end picture ends the run.
  std::string typed = "2\n";
  size_t at = 0;
  DosConsole console;
  console.write = [](std::string_view) {};
  console.readChar = [&]() -> int { return at < typed.size() ? typed[at++] : EOF; };
  SeekController seek(config, program, script, console);
  seek.input().keys = {{123 * NsPerSecond, ScanEsc},
                       {123 * NsPerSecond + 50 * NsPerMs, ScanEsc | ScanBreakBit}};
  script.seek = &seek;
  seek.onOpen = [&script](const SeekPoint& point) { script.Opened(point); };
  int code = seek.Run();
  MachineFlushAudio();  // as the window does at the program's end
  MachineShutdown();
  ResetProgramState();
  ASSERT_EQ(code, 0);
  EXPECT_EQ(script.next, script.steps.size());
  EXPECT_EQ(script.opens, 5);  // the start, then each seek
  EXPECT_EQ(seek.rebuilds(), 2);
  EXPECT_EQ(seek.input().answer, "2\n");
  EXPECT_GE(script.from.timeNs, 40 * NsPerSecond);
  EXPECT_LT(script.from.timeNs, 40 * NsPerSecond + 21 * NsPerMs);  // the first interrupt from there

  HeadlessOptions options;
  options.answer = "2";
  for (const RecordedKey& k : seek.input().keys) options.keys.push_back({k.timeNs, k.scanCode});
  options.gusBasePort = 0x220;
  options.dosRoot = dir.path.string();
  options.wavPath = (dir.path / "replay.wav").string();
  HeadlessResult r = RunHeadless(options, RunDemo, [] { return SyncTicks.Peek(); });
  ResetProgramState();
  ASSERT_TRUE(r.error.empty()) << r.error;
  std::ifstream in(options.wavPath, std::ios::binary);
  std::vector<char> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(wav.size(), 44u);
  size_t first = 44 + script.from.sample * 4;
  ASSERT_EQ(wav.size() - first, script.sound.size() * 2) << "the stretch's length";
  EXPECT_EQ(script.from.sample, script.from.timeNs * 44100 / NsPerSecond);
  EXPECT_EQ(std::memcmp(wav.data() + first, script.sound.data(), script.sound.size() * 2), 0);
}

}  // namespace
