// zendel-modplay's keys through a pseudo-terminal, with SDL's disk audio driver standing in for a sound card:
// arrows move the song without echoing, a mute is heard, a pause stops the sound, q and signals leave
// the terminal as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/terminal.h"
#include "player/module_builder.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path ModplayBin() {
  return std::filesystem::path(DEMO_CAPTURE_BIN).parent_path() / "zendel-modplay";
}

// The same looped tone on the first two channels (panned left and right of centre), three positions.
std::vector<uint8_t> TwoChannelTone() {
  ModuleBuilder m;
  m.samples[0].name = "tone";
  m.samples[0].data = SquareWave(64, 32);
  m.samples[0].loopStart = 0;
  m.samples[0].loopLength = 32;
  m.SetCell(0, 0, 0, 1, 428, 0, 0);
  m.SetCell(0, 0, 1, 1, 428, 0, 0);
  m.songLength = 3;
  return m.Build();
}

// zendel-modplay on the slave side of a pty, as its controlling terminal.
struct PtyRun {
  int master = -1, slave = -1;
  pid_t pid = -1;
  std::string screen;  // everything the program wrote
  termios before{};

  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 120;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return false;
    tcgetattr(slave, &before);
    std::vector<std::string> all{ModplayBin().string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.push_back(*e);
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      // Only async-signal-safe calls between fork and exec.
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      close(master);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    return pid > 0;
  }
  void Pump(int ms) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) screen.append(buf, static_cast<size_t>(n));
    }
  }
  // Reads until text appears after offset `from` (the screen so far), or gives up after a while.
  bool WaitFor(const std::string& text, size_t from = 0, int seconds = 20) {
    auto give = Clock::now() + std::chrono::seconds(seconds);
    while (screen.find(text, from) == std::string::npos) {
      if (Clock::now() > give) return false;
      Pump(20);
    }
    return true;
  }
  void Send(const std::string& keys) {
    ssize_t n = write(master, keys.data(), keys.size());
    (void)n;
  }
  void Idle(int ms) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) Pump(10);
  }
  int Wait() {
    int status = 0;
    auto give = Clock::now() + std::chrono::seconds(20);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > give) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      Pump(10);
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Echo and line input back as they were before the program ran.
  bool TerminalRestored() {
    termios after{};
    tcgetattr(slave, &after);
    return (after.c_lflag & (ICANON | ECHO | ISIG)) == (before.c_lflag & (ICANON | ECHO | ISIG));
  }
  ~PtyRun() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

struct Stereo {
  std::vector<int16_t> s;
  size_t Frames() const { return s.size() / 2; }
  double Rms(size_t first, size_t frames, int side) const {
    double sum = 0;
    size_t n = 0;
    for (size_t f = first; f < first + frames && f < Frames(); ++f, ++n)
      sum += double(s[f * 2 + side]) * s[f * 2 + side];
    return n ? std::sqrt(sum / n) : 0.0;
  }
};
Stereo ReadRaw(const std::filesystem::path& file) {
  std::string bytes = ReadFile(file);
  Stereo st;
  st.s.resize(bytes.size() / 2);
  std::memcpy(st.s.data(), bytes.data(), st.s.size() * 2);
  return st;
}

class ModplayKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(ModplayBin())) GTEST_SKIP() << "zendel-modplay not built";
    module = (dir.path / "tone.mod").string();
    ASSERT_TRUE(WriteBytes(module, TwoChannelTone()));
    raw = dir.path / "speakers.raw";
    // No sound card needed: SDL writes what it would play to a file, at the pace of a real one.
    env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw.string()};
  }
  TempDir dir;
  std::string module;
  std::filesystem::path raw;
  std::vector<std::string> env;
};

TEST_F(ModplayKeysTest, ArrowsMuteAndPauseAreHeardAndQLeavesTheTerminalAsItWas) {
  PtyRun run;
  ASSERT_TRUE(run.Start({module}, env));
  ASSERT_TRUE(run.WaitFor("pos  1/3")) << run.screen;
  run.Idle(600);  // both channels
  size_t mark = run.screen.size();
  run.Send("\x1b[C");  // right arrow: the next position
  ASSERT_TRUE(run.WaitFor("pos  2/3", mark)) << run.screen;
  mark = run.screen.size();
  run.Send("\x1b[D");  // left arrow: back
  ASSERT_TRUE(run.WaitFor("pos  1/3", mark)) << run.screen;
  // The arrows were taken as keys, not echoed.
  EXPECT_EQ(run.screen.find("[C"), std::string::npos);
  EXPECT_EQ(run.screen.find("^["), std::string::npos);

  mark = run.screen.size();
  run.Send("2");
  ASSERT_TRUE(run.WaitFor("ch 1-34", mark)) << run.screen;
  run.Idle(600);  // channel 2 muted
  mark = run.screen.size();
  run.Send(" ");
  ASSERT_TRUE(run.WaitFor("PAUSED", mark)) << run.screen;
  size_t pausedAt = run.screen.size();
  run.Idle(1000);
  // Paused, the song's clock does not move: nothing new on the status line.
  EXPECT_EQ(run.screen.find("pos", pausedAt), std::string::npos) << run.screen.substr(pausedAt);
  run.Send(" ");
  run.Idle(600);  // playing on, still muted
  run.Send("q");
  EXPECT_EQ(run.Wait(), 0) << run.screen;
  EXPECT_TRUE(run.TerminalRestored());

  // What the speakers got: the tone on both sides, then the left-hand channel alone (the right
  // loses the louder part), then a stretch of exact silence as long as the pause, then the same
  // muted tone again.
  Stereo out = ReadRaw(raw);
  ASSERT_GT(out.Frames(), 44100u * 3);
  size_t first = 0;
  while (first < out.Frames() && out.s[first * 2] == 0) ++first;
  ASSERT_LT(first, out.Frames());
  // The longest run of silent frames after the music began: the pause.
  size_t runStart = 0, runLength = 0;
  for (size_t f = first, start = first; f < out.Frames(); ++f) {
    if (out.s[f * 2] != 0 || out.s[f * 2 + 1] != 0) {
      start = f + 1;
    } else if (f + 1 - start > runLength) {
      runLength = f + 1 - start;
      runStart = start;
    }
  }
  EXPECT_GT(runLength, 44100u * 8 / 10) << "pause of about 1 s";
  EXPECT_LT(runLength, 44100u * 2);
  size_t w = 44100 / 5;
  double bothL = out.Rms(first + 4410, w, 0), bothR = out.Rms(first + 4410, w, 1);
  double mutedL = out.Rms(runStart - w - 2205, w, 0), mutedR = out.Rms(runStart - w - 2205, w, 1);
  double afterL = out.Rms(runStart + runLength + 2205, w, 0),
         afterR = out.Rms(runStart + runLength + 2205, w, 1);
  // The card's pans (4 and 12 of 15) are not quite mirror images: together the right is a little louder.
  EXPECT_GT(bothL / bothR, 0.75);
  EXPECT_LT(bothL / bothR, 1.05);
  EXPECT_GT(mutedL / mutedR, 1.8);  // only the channel panned left is left
  EXPECT_GT(afterL / afterR, 1.8);
  EXPECT_GT(afterL, 0.5 * mutedL);  // and it plays on after the pause
}

TEST_F(ModplayKeysTest, SignalsEndPlaybackThroughTheNormalShutdown) {
  for (auto [sig, code] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    SCOPED_TRACE(sig);
    PtyRun run;
    ASSERT_TRUE(run.Start({module}, env));
    ASSERT_TRUE(run.WaitFor("pos  1/3")) << run.screen;
    kill(run.pid, sig);
    EXPECT_EQ(run.Wait(), code) << run.screen;
    EXPECT_TRUE(run.TerminalRestored());
  }
}

TEST(KeyDecoder, EscapeSequencesBecomeOneKeyOrNone) {
  struct Case {
    const char* bytes;
    std::vector<int> keys;
  } cases[] = {
      {"\x1b[C\x1b[D", {KeyRight, KeyLeft}},
      {"\x1bOA\x1bOB", {KeyUp, KeyDown}},  // application cursor mode
      {"\x1b[1;5C", {KeyRight}},           // with a modifier
      {"\x1b[5~q", {'q'}},                 // Page Up: nothing, then q
      {" 1+-", {' ', '1', '+', '-'}},
      {"\x1bq", {'q'}},  // Alt+q
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    std::vector<int> keys;
    for (const char* p = c.bytes; *p; ++p) {
      int k = DecodeKey(d, static_cast<uint8_t>(*p));
      if (k != KeyNone) keys.push_back(k);
    }
    EXPECT_EQ(keys, c.keys) << testing::PrintToString(std::string(c.bytes));
  }
}

}  // namespace
