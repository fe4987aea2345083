// End to end: zendel-modplay's command line, the lengths it renders, several files, standard output, gain,
// signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "driver/resources.h"
#include "player/module_builder.h"
#include "test_support.h"

extern char** environ;

namespace {

std::filesystem::path ModplayBin() {
  return std::filesystem::path(DEMO_CAPTURE_BIN).parent_path() / "zendel-modplay";
}

// A looped tone on two channels at speed 1: one pattern is 64 ticks, 1.28 s at 50 Hz.
std::vector<uint8_t> FastModule(int positions) {
  ModuleBuilder m;
  m.title = "fast tone";
  m.samples[0].name = "tone";
  m.samples[0].data = SquareWave(64, 32);
  m.samples[0].loopStart = 0;
  m.samples[0].loopLength = 32;
  m.samples[4].name = "made by us";  // an empty slot's name: a message, as trackers leave them
  m.SetCell(0, 0, 0, 1, 428, 0xF, 1);
  m.SetCell(0, 0, 1, 1, 428, 0, 0);
  m.songLength = static_cast<uint8_t>(positions);
  return m.Build();
}
constexpr uint64_t FastPassCounts = 64 * 23863;  // timer input clocks of one pass

// A pattern loop on every row: rows 0 and 1 for ever, the song never comes back to its start.
std::vector<uint8_t> EndlessModule() {
  ModuleBuilder m;
  m.samples[0].data = SquareWave(64, 32);
  m.SetCell(0, 0, 0, 1, 428, 0xE, 0x61);
  for (int row = 1; row < 64; ++row) m.SetCell(0, row, 0, 0, 0, 0xE, 0x61);
  return m.Build();
}

size_t FramesFor(uint64_t pitCounts) {
  return static_cast<size_t>(pitCounts * 44100 / 1193182);
}

struct Wav {
  bool ok = false;
  uint32_t dataBytes = 0;  // as the header says
  std::vector<int16_t> samples;
  size_t Frames() const { return samples.size() / 2; }
};
Wav ReadWavFile(const std::filesystem::path& file) {
  std::string bytes = ReadFile(file);
  Wav w;
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0) return w;
  std::memcpy(&w.dataBytes, bytes.data() + 40, 4);
  w.samples.resize((bytes.size() - 44) / 2);
  std::memcpy(w.samples.data(), bytes.data() + 44, w.samples.size() * 2);
  w.ok = true;
  return w;
}
double Rms(const std::vector<int16_t>& s, size_t first, size_t count) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = first; i < first + count && i < s.size(); ++i, ++n) sum += double(s[i]) * s[i];
  return n ? std::sqrt(sum / n) : 0.0;
}

class ModplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(ModplayBin())) GTEST_SKIP() << "zendel-modplay not built";
    fast = (dir.path / "fast.mod").string();
    ASSERT_TRUE(WriteBytes(fast, FastModule(1)));
  }
  TempDir dir;
  std::string fast;
};

TEST_F(ModplayTest, CommandLinesItRefusesAndAnswers) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* out;  // expected on stdout, or nullptr
    const char* err;  // expected on stderr, or nullptr
  } cases[] = {
      {{"-o", ""}, 2, nullptr, "zendel-modplay: -o wants a file name"},
      // getopt's own words, under the program's short name, and a pointer to --help.
      {{"--bogus"}, 2, nullptr, "zendel-modplay: unrecognized option '--bogus'\nTry 'zendel-modplay --help'"},
      {{"--gain", "50"}, 2, nullptr, "--gain wants decibels from -40 to 20"},
      {{"--loops", "-1"}, 2, nullptr, "--loops wants a count from 0"},
      {{"--seconds", "0"}, 2, nullptr, "--seconds wants a positive number"},
      {{"--version"}, 0, "zendel-modplay ", nullptr},
      {{"-V"}, 0, "zendel-modplay ", nullptr},
      {{"-h"}, 0, "Usage: zendel-modplay [OPTION]... FILE...", nullptr},
      {{"--start", "0"}, 2, nullptr, "--start wants a song position from 1 to 128, not '0'"},
      {{"--info=1"}, 2, nullptr, "zendel-modplay: option '--info' doesn't allow an argument\nTry"},
      {{"--help"}, 0, "130 after Ctrl+C (SIGINT), 143 after SIGTERM and 129 after SIGHUP", nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    if (c.exitCode != 0) args.push_back(fast);
    CaptureRun r = RunModplay(args, dir.path);
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.out) {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    if (c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    if (c.exitCode != 0) {
      EXPECT_TRUE(r.out.empty()) << r.out;
    }
  }
  CaptureRun none = RunModplay({}, dir.path);
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_NE(none.err.find("no module given"), std::string::npos) << none.err;
}

TEST_F(ModplayTest, InfoNamesTheSamplesAndTimesOnePass) {
  std::string embedded = (dir.path / "embedded.mod").string();
  ASSERT_TRUE(WriteBytes(embedded, std::vector<uint8_t>(ModuleImage, ModuleImage + ModuleImageSize)));
  std::string endless = (dir.path / "endless.mod").string();
  ASSERT_TRUE(WriteBytes(endless, EndlessModule()));
  CaptureRun r = RunModplay({"--info", fast, embedded, endless}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* expected : {
           "title        \"fast tone\"",
           "song length  1 positions, 1 patterns",
           "duration     0:01.28 (64 ticks), then again from position 1",
           "  1  tone                        64           0           64      64         0  looped",
           "  5  made by us                   0",
           "song length  31 positions, 16 patterns",
           "duration     1:39.20 (5952 ticks), then again from position 1",
           "  3  single cycle                92          10           82      24         0  looped",
           "duration     does not come back to its start within 1:00:00",
       }) {
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  }
  EXPECT_EQ(r.out.find("device"), std::string::npos);  // nothing played
  EXPECT_FALSE(std::filesystem::exists(dir.path / "1234.mod"));
}

TEST_F(ModplayTest, RendersThePassesOrTheSecondsAskedFor) {
  std::string wav = (dir.path / "out.wav").string();
  struct Case {
    std::vector<std::string> args;
    size_t frames;
  } cases[] = {
      {{}, FramesFor(FastPassCounts)},                                  // one pass
      {{"--loops", "3"}, FramesFor(3 * FastPassCounts)},                // three
      {{"--seconds", "3"}, 3 * 44100},                                  // looping as often as needed
      {{"--seconds", "2", "--loops", "1"}, FramesFor(FastPassCounts)},  // whichever ends first
      {{"--device", "dac", "--seconds", "1.5"}, 66150},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{fast, "-o", wav};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CaptureRun r = RunModplay(args, dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Wav w = ReadWavFile(wav);
    ASSERT_TRUE(w.ok);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_NEAR(static_cast<double>(w.Frames()), static_cast<double>(c.frames), 1.0);
    EXPECT_EQ(w.dataBytes, w.Frames() * 4);
    EXPECT_EQ(WavFormatFault(ReadFile(wav)), "") << "the format chunk of zendel-modplay's WAV";
    // Sound to the very end: the song looped rather than stopping.
    EXPECT_GT(Rms(w.samples, w.samples.size() - 4410, 4410), 1000.0);
  }
}

TEST_F(ModplayTest, StartsAtALaterPositionWithTheSpeedAndTempoItHasThere) {
  // Position 1 sets speed 2 and tempo 150 (60 ticks a second); positions 2 and 3 play pattern 1,
  // which sets neither. From position 2 the song runs 2 x 64 rows of 2 ticks, then comes round.
  ModuleBuilder m;
  m.samples[0].data = SquareWave(64, 32);
  m.samples[0].loopLength = 32;
  m.SetCell(0, 0, 0, 1, 428, 0xF, 2);
  m.SetCell(0, 0, 1, 0, 0, 0xF, 150);
  m.SetCell(1, 0, 0, 1, 428, 0, 0);
  m.songLength = 3;
  m.order[0] = 0;
  m.order[1] = 1;
  m.order[2] = 1;
  std::string file = (dir.path / "later.mod").string();
  ASSERT_TRUE(WriteBytes(file, m.Build()));
  std::string wav = (dir.path / "later.wav").string();
  CaptureRun r = RunModplay({file, "--start", "2", "-o", wav, "-q"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Wav w = ReadWavFile(wav);
  ASSERT_TRUE(w.ok);
  EXPECT_NEAR(static_cast<double>(w.Frames()), 256 * 44100.0 / 60, 50);
  EXPECT_GT(Rms(w.samples, 0, 4410), 1000.0);  // a note from the first row on
  // A position the song does not have is named, and nothing is written.
  std::string none = (dir.path / "none.wav").string();
  CaptureRun past = RunModplay({file, "--start", "4", "-o", none}, dir.path);
  EXPECT_EQ(past.exitCode, 1);
  EXPECT_NE(past.err.find("later.mod: --start 4 is past the song's 3 positions"), std::string::npos)
      << past.err;
  EXPECT_FALSE(std::filesystem::exists(none));
}

TEST_F(ModplayTest, FilesItCannotPlayAreNamedBeforeAnySoundDeviceOpens) {
  struct Case {
    std::string name, bytes, err;
  } cases[] = {
      {"song.xm", "Extended Module: song", "song.xm: an XM module, not a MOD"},
      {"song.s3m", std::string(44, ' ') + "SCRM", "song.s3m: an S3M module, not a MOD"},
      {"song.it", "IMPM", "song.it: an IT module, not a MOD"},
      {"zero.mod", std::string(2000, '\0'), "zero.mod: song length is 0"},
  };
  for (const Case& c : cases) {
    std::string file = (dir.path / c.name).string();
    ASSERT_TRUE(WriteBytes(file, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end())));
    // To the speakers: the file is read and checked first, so no device is even looked for.
    for (std::vector<std::string> args :
         {std::vector<std::string>{file}, {file, "-o", "out.wav"}, {"--info", file}}) {
      CaptureRun r = RunModplay(args, dir.path);
      SCOPED_TRACE(testing::PrintToString(args));
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("sound device"), std::string::npos) << r.err;
    }
  }
}

TEST_F(ModplayTest, ASongThatNeverComesBackStopsAfterTenMinutesWithANote) {
  std::string endless = (dir.path / "endless.mod").string();
  ASSERT_TRUE(WriteBytes(endless, EndlessModule()));
  CaptureRun r = RunModplay({endless, "-o", "/dev/null"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("does not come back to its start: stopped after 10:00"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("rendered 600.0 s"), std::string::npos) << r.err;
  CaptureRun timed = RunModplay({endless, "-o", "/dev/null", "--seconds", "5"}, dir.path);
  ASSERT_EQ(timed.exitCode, 0) << timed.err;
  EXPECT_EQ(timed.err.find("does not come back"), std::string::npos) << timed.err;
}

TEST_F(ModplayTest, SeveralFilesGoOneAfterAnotherToStandardOutput) {
  std::string three = (dir.path / "three.mod").string();
  ASSERT_TRUE(WriteBytes(three, FastModule(3)));
  std::string missing = (dir.path / "missing.mod").string();
  CaptureRun r = RunModplay({fast, missing, three, "-o", "-", "--gain", "-6.0206"}, dir.path);
  // The file that is not there is named, the others play; the run says one failed.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("missing.mod: No such file or directory"), std::string::npos) << r.err;
  // With the sound on standard output, the listings go to standard error.
  EXPECT_NE(r.err.find("file         " + fast), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("file         " + three), std::string::npos) << r.err;
  std::filesystem::path out = dir.path / "capture.out";
  std::filesystem::path wavCopy = dir.path / "stdout.wav";
  std::filesystem::copy_file(out, wavCopy);
  Wav w = ReadWavFile(wavCopy);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.dataBytes, w.Frames() * 4);  // a file on standard output still gets its sizes
  EXPECT_NEAR(static_cast<double>(w.Frames()), static_cast<double>(FramesFor(4 * FastPassCounts)), 2.0);

  // -6 dB is half the amplitude of the same song at 0 dB.
  std::string plain = (dir.path / "plain.wav").string();
  ASSERT_EQ(RunModplay({fast, "-o", plain}, dir.path).exitCode, 0);
  Wav p = ReadWavFile(plain);
  ASSERT_TRUE(p.ok);
  double ratio = Rms(w.samples, 0, p.samples.size()) / Rms(p.samples, 0, p.samples.size());
  EXPECT_NEAR(ratio, 0.5, 0.01);
}

// Runs zendel-modplay in dir without waiting; stdout and stderr to files there.
pid_t SpawnModplay(const std::vector<std::string>& args, const std::filesystem::path& dir) {
  std::vector<std::string> all{ModplayBin().string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string out = (dir / "spawn.out").string(), err = (dir / "spawn.err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST_F(ModplayTest, SignalsEndARenderWithACompleteWav) {
  for (auto [sig, code] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
    SCOPED_TRACE(sig);
    std::filesystem::path wav = dir.path / "long.wav";
    std::filesystem::remove(wav);
    pid_t pid = SpawnModplay({fast, "--loops", "0", "-o", wav.string()}, dir.path);
    ASSERT_GT(pid, 0);
    // Wait until it is well into the song (the WAV grows without a name until it is complete).
    auto give = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (LargestOpenFile(pid) < (1u << 20) && std::chrono::steady_clock::now() < give)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), code);
    Wav w = ReadWavFile(wav);
    ASSERT_TRUE(w.ok);
    EXPECT_GT(w.Frames(), 44100u);
    EXPECT_EQ(w.dataBytes, w.Frames() * 4);  // the header was finished
    // Standard output was flushed: the listing is all there.
    EXPECT_NE(ReadFile(dir.path / "spawn.out").find("  1  tone "), std::string::npos);
  }
}

}  // namespace
