// zendel-modplay's keys through a pseudo-terminal, with SDL's disk audio driver standing in for a sound card:
// arrows move the song without echoing, a mute and a solo are heard, a pause stops the sound, seeks move
// the song's clock, the loop key decides whether the song ends, q and signals leave the terminal as it was.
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
#include <cstdio>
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

// Where each run of at least minFrames silent frames starts, after the sound first began.
std::vector<size_t> SilentRuns(const Stereo& out, size_t minFrames) {
  std::vector<size_t> runs;
  size_t f = 0;
  while (f < out.Frames() && out.s[f * 2] == 0 && out.s[f * 2 + 1] == 0) ++f;
  for (size_t start = f; f < out.Frames(); ++f) {
    bool silent = out.s[f * 2] == 0 && out.s[f * 2 + 1] == 0;
    if (!silent) {
      if (f - start >= minFrames) runs.push_back(start);
      start = f + 1;
    }
  }
  return runs;
}

// The last status line drawn.
std::string LastStatus(const std::string& screen) {
  size_t at = screen.rfind("pos ");
  return at == std::string::npos ? "" : screen.substr(at, screen.find('\r', at) - at);
}

// The song's clock on the last status line ("0:05.0 / 0:23.0"), in seconds; -1 when there is none.
double LastSongTime(const std::string& screen) {
  size_t slash = screen.rfind(" / 0:");
  if (slash == std::string::npos) return -1;
  size_t start = screen.rfind(' ', slash - 1);
  int m = 0;
  double s = 0;
  if (start == std::string::npos || std::sscanf(screen.c_str() + start + 1, "%d:%lf", &m, &s) != 2) return -1;
  return m * 60 + s;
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

TEST_F(ModplayKeysTest, SoloAndEveryChannelOnAreHeard) {
  // Each row: keys, the channels the status line then shows, and how the left side (channel 1) stands
  // to the right (channel 2) in what was heard.
  struct Row {
    const char* keys;
    const char* channels;
    double minLeftOverRight, maxLeftOverRight;
  } rows[] = {
      {"!", "ch 1---", 1.8, 1e9},    // channel 1 alone
      {"@", "ch -2--", 0, 1 / 1.8},  // channel 2 alone
      {"@", "ch 1234", 0.75, 1.05},  // the same solo again: every channel
      {"1", "ch -234", 0, 1 / 1.8},  // a mute
      {"0", "ch 1234", 0.75, 1.05},  // every channel on
  };
  PtyRun run;
  ASSERT_TRUE(run.Start({module}, env));
  ASSERT_TRUE(run.WaitFor("pos  1/3")) << run.screen;
  // A short pause after each row marks in the sound where the row's state was heard.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keys);
    size_t mark = run.screen.size();
    run.Send(row.keys);
    ASSERT_TRUE(run.WaitFor(row.channels, mark)) << run.screen.substr(mark);
    run.Idle(600);
    mark = run.screen.size();
    run.Send(" ");
    ASSERT_TRUE(run.WaitFor("PAUSED", mark)) << run.screen.substr(mark);
    run.Idle(500);
    run.Send(" ");
    run.Idle(100);
  }
  run.Send("q");
  EXPECT_EQ(run.Wait(), 0) << run.screen;

  Stereo out = ReadRaw(raw);
  std::vector<size_t> pauses = SilentRuns(out, 44100 / 4);
  ASSERT_EQ(pauses.size(), std::size(rows));
  size_t w = 44100 / 5;
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].keys);
    size_t at = pauses[i] - w - 2205;
    double ratio = out.Rms(at, w, 0) / out.Rms(at, w, 1);
    EXPECT_GT(ratio, rows[i].minLeftOverRight);
    EXPECT_LT(ratio, rows[i].maxLeftOverRight);
  }
}

TEST_F(ModplayKeysTest, HelpSeeksAndTheLoopKey) {
  PtyRun run;
  ASSERT_TRUE(run.Start({module}, env));
  ASSERT_TRUE(run.WaitFor("pos  1/3")) << run.screen;
  // One pass is the default: the status line says the song ends after it.
  ASSERT_TRUE(run.WaitFor("loop off")) << run.screen;

  // The list starts on a line of its own (the status line taken off first) and the status line
  // comes back below it.
  size_t mark = run.screen.size();
  run.Send("h");
  ASSERT_TRUE(run.WaitFor("this list", mark)) << run.screen.substr(mark);
  size_t list = run.screen.find("keys:\r\n", mark);  // the terminal ends lines with CR LF
  ASSERT_NE(list, std::string::npos);
  EXPECT_EQ(run.screen[list - 1], '\r');
  ASSERT_TRUE(run.WaitFor("pos ", run.screen.find("q              quit", list))) << run.screen.substr(list);

  // Paused, the song's clock stands, so each seek shows exactly.
  mark = run.screen.size();
  run.Send(" ");
  ASSERT_TRUE(run.WaitFor("PAUSED", mark));
  double t0 = LastSongTime(run.screen);
  std::string atPause = LastStatus(run.screen);
  ASSERT_GE(t0, 0) << run.screen;
  ASSERT_LT(t0, 2.5);
  struct Seek {
    const char* keys;
    bool fromPause;  // the time is counted from where the pause stopped the song, else from its start
    double seconds;
    const char* position;  // a position lasts 7.68 s
  } seeks[] = {
      {".", true, 5, "pos  1/3"},    {".", true, 10, "pos  2/3"},
      {",,", true, 0, "pos  1/3"},  // back: the song again from its start, unheard, up to there
      {",", false, 0, "pos  1/3"},  // not before the start
      {"..", false, 10, "pos  2/3"},
  };
  for (const Seek& seek : seeks) {
    SCOPED_TRACE(seek.keys);
    mark = run.screen.size();
    run.Send(seek.keys);
    ASSERT_TRUE(run.WaitFor(seek.position, mark)) << run.screen.substr(mark);
    ASSERT_TRUE(run.WaitFor("PAUSED", mark));
    EXPECT_NEAR(LastSongTime(run.screen), (seek.fromPause ? t0 : 0) + seek.seconds, 0.06)
        << run.screen.substr(mark);
    // Back where the pause stopped it, the song stands as it stood there, on the same tick.
    if (seek.fromPause && seek.seconds == 0) {
      EXPECT_EQ(LastStatus(run.screen), atPause);
    }
  }

  // Looped, a seek past the end (one pass: 23.04 s) comes round to the start and plays on ...
  mark = run.screen.size();
  run.Send("l");
  ASSERT_TRUE(run.WaitFor("loop on", mark)) << run.screen.substr(mark);
  mark = run.screen.size();
  run.Send("...");
  ASSERT_TRUE(run.WaitFor("pos  1/3", mark)) << run.screen.substr(mark);
  ASSERT_TRUE(run.WaitFor("PAUSED", mark));
  EXPECT_NEAR(LastSongTime(run.screen), 25 - 23.04, 0.1) << run.screen.substr(mark);
  run.Idle(300);
  EXPECT_EQ(waitpid(run.pid, nullptr, WNOHANG), 0) << "still playing";
  // ... and with the loop off again the song ends there, and with it the program.
  mark = run.screen.size();
  run.Send("l");
  ASSERT_TRUE(run.WaitFor("loop off", mark)) << run.screen.substr(mark);
  run.Send(".....");
  EXPECT_EQ(run.Wait(), 0) << run.screen;
  EXPECT_TRUE(run.TerminalRestored());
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
