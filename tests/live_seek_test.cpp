// Seeking in a live run: after seeks back and forth (a restart among them), the sound from the last seek
// on is, byte for byte, what the capture's replay of the same input gives from that point.
#include "host/live_seek.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "driver/program_state.h"
#include "driver/run_demo.h"
#include "host/headless_host.h"
#include "player/player.h"
#include "test_support.h"

namespace {

// The host behind the seek: takes the sound of the current stretch and asks for the next seek when the
// run reaches the machine time the script names.
struct SeekScript : MachineHost {
  struct Step {
    uint64_t atNs;  // machine time within the stretch that asks
    LiveSeekTarget target;
  };
  LiveSeek* seek = nullptr;
  std::vector<Step> steps;
  size_t next = 0;
  bool asked = false;
  std::vector<int16_t> sound;  // of the current stretch
  LiveSeekPoint from;
  int opens = 0;

  void Opened(const LiveSeekPoint& point) {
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

LiveSeekTarget AtTime(uint64_t ns) {
  LiveSeekTarget t;
  t.timeNs = ns;
  return t;
}
LiveSeekTarget AtTick(int32_t tick) {
  LiveSeekTarget t;
  t.byTick = true;
  t.tick = tick;
  return t;
}

TEST(LiveSeek, TheSoundFromTheLastSeekOnEqualsTheReplayOfTheSameInput) {
  TempDir dir;
  InputLog log;  // the answer is typed live; Esc after the end picture ends the run
  log.keys = {{123 * NsPerSecond, ScanEsc}, {123 * NsPerSecond + 50 * NsPerMs, ScanEsc | ScanBreakBit}};
  KeyInbox keys;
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
  LiveProgram program{RunDemo, ResetProgramState, [] { return SyncTicks.Peek(); }};
  LiveSeek seek(config, program, script, log, keys);
  script.seek = &seek;
  seek.onOpen = [&script](const LiveSeekPoint& point) { script.Opened(point); };
  std::string typed = "2\n";
  size_t at = 0;
  DosConsole console;
  console.write = [](std::string_view) {};
  console.readChar = [&]() -> int { return at < typed.size() ? typed[at++] : EOF; };
  seek.SetLiveConsole(console);
  int code = seek.Run();
  MachineShutdown();
  ResetProgramState();
  ASSERT_EQ(code, 0);
  EXPECT_EQ(script.next, script.steps.size());
  EXPECT_EQ(script.opens, 4);
  EXPECT_EQ(seek.rebuilds(), 2);
  EXPECT_EQ(log.answer, "2");
  EXPECT_GE(script.from.timeNs, 40 * NsPerSecond);
  EXPECT_LT(script.from.timeNs, 40 * NsPerSecond + 21 * NsPerMs);  // the first interrupt from there

  HeadlessOptions options;
  options.answer = log.answer;
  options.keys = log.keys;
  options.gusBasePort = 0x220;
  options.dosRoot = dir.path.string();
  options.wavPath = (dir.path / "replay.wav").string();
  HeadlessResult r = RunHeadless(options, RunDemo, [] { return SyncTicks.Peek(); });
  ResetProgramState();
  ASSERT_TRUE(r.error.empty()) << r.error;
  std::ifstream in(options.wavPath, std::ios::binary);
  std::vector<char> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(wav.size(), 44u);
  size_t first = 44 + script.from.frame * 4;
  ASSERT_EQ(wav.size() - first, script.sound.size() * 2) << "the stretch's length";
  EXPECT_EQ(std::memcmp(wav.data() + first, script.sound.data(), script.sound.size() * 2), 0);
}

}  // namespace
