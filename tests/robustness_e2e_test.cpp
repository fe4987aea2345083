// Whole programs against a full disk, termination signals and a module file name that is taken by
// something else: no output claims success falsely, every signal goes through the shutdown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "test_support.h"

extern char** environ;

namespace {

std::string ModplayBin() {
  return (std::filesystem::path(DEMO_CAPTURE_BIN).parent_path() / "zendel-modplay").string();
}
std::string Module() {
  return std::string(DEMO_SOURCE_DIR) + "/assets/module.mod";
}

// A program started in dir with its output in files there, for tests that act on it while it runs.
struct Running {
  pid_t pid = -1;
  std::filesystem::path dir;
  std::string Out() const { return ReadFile(dir / "run.out"); }
  std::string Err() const { return ReadFile(dir / "run.err"); }
};

Running Start(const std::vector<std::string>& args, const std::filesystem::path& dir) {
  Running r;
  r.dir = dir;
  std::vector<std::string> all = args;
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string out = (dir / "run.out").string(), err = (dir / "run.err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Signals start at their defaults whatever the test runner was started with.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  if (posix_spawn(&r.pid, argv[0], &actions, &attr, argv.data(), environ) != 0) r.pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

// The exit code (128 + the signal when killed by one); -1, with the program killed, after the timeout.
int Wait(const Running& r, double seconds = 120) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status = 0;
    if (waitpid(r.pid, &status, WNOHANG) == r.pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > until) {
      kill(r.pid, SIGKILL);
      waitpid(r.pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The files a run left in dir besides its own console output.
std::vector<std::string> Left(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n != "run.out" && n != "run.err" && n != "capture.out" && n != "capture.err") names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

uint32_t Le32(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
         static_cast<uint8_t>(s[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

// A WAV whose header says exactly how much sound follows it, in the format the writer promises.
void ExpectCompleteWav(const std::filesystem::path& file) {
  std::string wav = ReadFile(file);
  ASSERT_GT(wav.size(), 44u) << file;
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(wav, 4), wav.size() - 8) << file;
  EXPECT_EQ(Le32(wav, 40), wav.size() - 44) << file;
  EXPECT_EQ(WavFormatFault(wav), "") << "the format chunk of " << file;
}

int Lines(const std::string& text, const std::string& containing) {
  int n = 0;
  for (size_t at = 0; (at = text.find(containing, at)) != std::string::npos; at += containing.size()) ++n;
  return n;
}

struct FullDiskCase {
  std::vector<std::string> args;  // FILE stands for the output
  bool modplay;
  const char* name;  // the output's name on a disk that fills up
};

void PrintTo(const FullDiskCase& c, std::ostream* os) {
  *os << (c.modplay ? "zendel-modplay" : "zendel-capture");
  for (const std::string& a : c.args) *os << ' ' << (a.size() > 20 ? "MODULE" : a);
}

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};
class FillingDisk : public ::testing::TestWithParam<FullDiskCase> {};

std::vector<std::string> WithFile(const FullDiskCase& c, const std::string& file) {
  std::vector<std::string> args = {c.modplay ? ModplayBin() : std::string(DEMO_CAPTURE_BIN)};
  for (const std::string& a : c.args) {
    std::string s = a;
    size_t at = s.find("FILE");
    if (at != std::string::npos) s.replace(at, 4, file);
    args.push_back(s);
  }
  return args;
}

// Each writer into a device that is always full: one line naming the file and the reason, exit 1,
// and the demo's own shutdown still ran.
TEST_P(FullDisk, DevFullIsOneLineAndExitOne) {
  const FullDiskCase& c = GetParam();
  if (c.modplay && !std::filesystem::exists(ModplayBin())) GTEST_SKIP() << "zendel-modplay not built";
  TempDir dir;
  CaptureRun r = RunProgram(WithFile(c, "/dev/full"), dir.path);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Lines(r.err, "cannot write /dev/full: No space left on device"), 1) << r.err;
  EXPECT_EQ(Lines(r.err, c.modplay ? "zendel-modplay:" : "zendel-capture:"), 1) << r.err;
  if (!c.modplay) {
    EXPECT_EQ(std::filesystem::file_size(dir.path / "1234.mod"), 0u);
  }
}

// A disk that fills up under a regular file (a file size limit of 1 KB stands in for it): the
// partial file is gone, no file appears under the name, and the run says why.
TEST_P(FillingDisk, AFileThatCannotBeFinishedNeverAppears) {
  const FullDiskCase& c = GetParam();
  if (c.modplay && !std::filesystem::exists(ModplayBin())) GTEST_SKIP() << "zendel-modplay not built";
  TempDir dir;
  std::vector<std::string> args = {"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$@\"", "limited"};
  std::vector<std::string> program = WithFile(c, c.name);
  args.insert(args.end(), program.begin(), program.end());
  CaptureRun r = RunProgram(args, dir.path);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Lines(r.err, std::string("cannot write ") + c.name + ": File too large"), 1) << r.err;
  // The module file (24 KB) cannot be written either: the demo ran silently, and left it empty.
  for (const std::string& left : Left(dir.path)) EXPECT_EQ(left, "1234.mod");
}

const FullDiskCase WavOfModplay{{Module(), "--seconds", "5", "-o", "FILE"}, true, "out.wav"};
const FullDiskCase WavOfCapture{{"--stop-at", "300", "--wav", "FILE"}, false, "out.wav"};
const FullDiskCase FrameOfCapture{{"--stop-at", "1600", "--frame", "1500:FILE"}, false, "out.png"};
const FullDiskCase LastFrameOfCapture{{"--esc", "2500", "--frame", "end:FILE"}, false, "out.png"};
const FullDiskCase TraceOfCapture{{"--esc", "100", "--trace", "FILE"}, false, "trace.txt"};

INSTANTIATE_TEST_SUITE_P(Writers, FullDisk,
                         ::testing::Values(WavOfModplay, WavOfCapture, FrameOfCapture, LastFrameOfCapture,
                                           TraceOfCapture));
// The trace stays below the limit, so it is not among these.
INSTANTIATE_TEST_SUITE_P(Writers, FillingDisk,
                         ::testing::Values(WavOfModplay, WavOfCapture, FrameOfCapture, LastFrameOfCapture));

TEST(Outputs, AModuleThatDoesNotLoadLeavesAnExistingWavAlone) {
  if (!std::filesystem::exists(ModplayBin())) GTEST_SKIP() << "zendel-modplay not built";
  TempDir dir;
  {
    std::ofstream keep(dir.path / "keep.wav");
    keep << "a recording worth keeping";
  }
  CaptureRun r = RunProgram({ModplayBin(), "typo.mod", "-o", "keep.wav"}, dir.path);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("typo.mod"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir.path / "keep.wav"), "a recording worth keeping");
  EXPECT_EQ(Left(dir.path), std::vector<std::string>{"keep.wav"});
}

class CaptureSignal : public ::testing::TestWithParam<int> {};

// A capture stopped by a signal while the demo plays: the demo's own shutdown (module file emptied,
// closing line), a WAV whose header is right, the conventional exit code.
TEST_P(CaptureSignal, EndsThroughTheShutdownWithEveryOutputFinished) {
  int sig = GetParam();
  TempDir dir;
  // An Esc that never comes: the demo holds its end picture until the signal.
  Running run = Start({DEMO_CAPTURE_BIN, "--esc", "999999", "--wav", "s.wav", "--trace", "t.txt"}, dir.path);
  ASSERT_GT(run.pid, 0);
  // Wait until sound is being captured.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (LargestOpenFile(run.pid) <= (1 << 20) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(run.pid, sig);
  EXPECT_EQ(Wait(run), 128 + sig);
  std::string out = run.Out();
  ASSERT_GE(out.size(), 20u);
  EXPECT_EQ(out.substr(out.size() - 20), "no time - no message");
  EXPECT_EQ(std::filesystem::file_size(dir.path / "1234.mod"), 0u);
  ExpectCompleteWav(dir.path / "s.wav");
  EXPECT_NE(ReadFile(dir.path / "t.txt").find("end tick"), std::string::npos);
  EXPECT_EQ(Left(dir.path), (std::vector<std::string>{"1234.mod", "s.wav", "t.txt"}));
  EXPECT_NE(run.Err().find("ticks "), std::string::npos) << run.Err();  // the run's summary
}

INSTANTIATE_TEST_SUITE_P(Signals, CaptureSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return p.param == SIGINT ? "Int" : p.param == SIGTERM ? "Term" : "Hup";
                         });

// "1234.mod" taken by a symlink or a FIFO: the module file cannot be created, so the demo runs
// silently (as when the disk is read-only); nothing is written through the link and nothing hangs.
// A second name of the module file (a hard link) is treated as a symlink is.
TEST(ModuleFile, ASymlinkOrFifoInItsPlaceMeansASilentRunAndNoHarm) {
  for (const char* kind : {"symlink", "fifo", "hard link"}) {
    const bool fifo = kind == std::string("fifo"), hard = kind == std::string("hard link");
    TempDir dir;
    std::filesystem::path mod = dir.path / "1234.mod";
    {
      std::ofstream keep(dir.path / "precious.txt");
      keep << "keep me";
    }
    if (fifo) {
      ASSERT_EQ(mkfifo(mod.c_str(), 0644), 0);
    } else if (hard) {
      std::filesystem::create_hard_link(dir.path / "precious.txt", mod);
    } else {
      std::filesystem::create_symlink("precious.txt", mod);
    }
    Running run = Start({DEMO_CAPTURE_BIN, "--esc", "200", "--wav", "s.wav"}, dir.path);
    ASSERT_EQ(Wait(run, 60), 0) << kind << run.Err();
    EXPECT_EQ(ReadFile(dir.path / "precious.txt"), "keep me") << kind;
    EXPECT_EQ(fifo   ? std::filesystem::is_fifo(mod)
              : hard ? std::filesystem::hard_link_count(mod) == 2
                     : std::filesystem::is_symlink(mod),
              true)
        << kind;
    // The silent run: no sound at all, and one line that says why.
    std::string wav = ReadFile(dir.path / "s.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.find_first_not_of('\0', 44), std::string::npos) << kind;
    EXPECT_EQ(Lines(run.Err(), "1234.mod could not be written in "), 1) << run.Err();
    // Emptying the file fails as creating it did, so the closing line stays unwritten.
    EXPECT_EQ(run.Out().find("no time"), std::string::npos) << kind;
  }
}

// Two runs at once in one folder both write, load and empty 1234.mod: neither may find it emptied by
// the other between its write and its load (then it would run silently).
TEST(ModuleFile, RunsAtOnceInOneFolderEachPlayTheMusic) {
  TempDir dir;
  constexpr int Runs = 16;
  std::vector<Running> runs;
  for (int i = 0; i < Runs; ++i) {
    std::filesystem::path sub = dir.path / ("run" + std::to_string(i));
    std::filesystem::create_directory(sub);
    // Each run's own files in its own folder, the module file in the shared one.
    runs.push_back(Start({DEMO_CAPTURE_BIN, "-q", "--esc", "300", "--wav", (sub / "s.wav").string()}, dir.path));
    if (i % 2 == 1) {
      for (int j = i - 1; j <= i; ++j) {
        SCOPED_TRACE(j);
        ASSERT_EQ(Wait(runs[static_cast<size_t>(j)]), 0);
        std::string wav = ReadFile(dir.path / ("run" + std::to_string(j)) / "s.wav");
        ASSERT_GT(wav.size(), 44u);
        EXPECT_NE(wav.find_first_not_of('\0', 44), std::string::npos) << "a silent run";
      }
      // The console files are shared too: what either said is read after both ended.
      EXPECT_EQ(runs[static_cast<size_t>(i)].Err().find("could not"), std::string::npos)
          << runs[static_cast<size_t>(i)].Err();
    }
  }
  EXPECT_EQ(std::filesystem::file_size(dir.path / "1234.mod"), 0u);
}

// A sound card put where a built-in device has its registers. Named on the command line: one line
// naming both registers, exit 2, nothing written. From ULTRASND or BLASTER: no card answers there,
// and the program runs as it does then, with one line that says why.
struct TakenPortCase {
  const char* name;
  bool modplay;
  std::vector<std::string> args;
  std::string env;
  int exitCode;
  std::string said;  // one line of stderr holds it
  bool silentWav;    // s.wav is written and silent
};

void PrintTo(const TakenPortCase& c, std::ostream* os) {
  *os << c.name;
}

class TakenPort : public ::testing::TestWithParam<TakenPortCase> {};

TEST_P(TakenPort, IsOneLineAndNoAbort) {
  const TakenPortCase& c = GetParam();
  if (c.modplay && !std::filesystem::exists(ModplayBin())) GTEST_SKIP() << "zendel-modplay not built";
  TempDir dir;
  std::vector<std::string> args = {c.modplay ? ModplayBin() : std::string(DEMO_CAPTURE_BIN)};
  args.insert(args.end(), c.args.begin(), c.args.end());
  if (c.modplay) args.push_back(Module());
  std::vector<std::string> env;
  if (!c.env.empty()) env.push_back(c.env);
  CaptureRun r = RunProgram(args, dir.path, {"ULTRASND", "BLASTER"}, env);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_EQ(Lines(r.err, c.said), 1) << r.err;
  EXPECT_EQ(Lines(r.err, " is taken by "), 1) << r.err;
  if (c.silentWav) {
    std::string wav = ReadFile(dir.path / "s.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.find_first_not_of('\0', 44), std::string::npos);
  } else {
    EXPECT_FALSE(std::filesystem::exists(dir.path / "s.wav"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TakenPort,
    ::testing::Values(
        TakenPortCase{"GusOnThePic", true, {"--port", "20", "-o", "s.wav"}, "", 2,
                      "zendel-modplay: --port 20: port 20h (GUS mix control) is taken by PIC command", false},
        TakenPortCase{"GusOnThePit", true, {"--port", "43h", "-o", "s.wav"}, "", 2, "--port 43h: port 43h (GUS", false},
        TakenPortCase{"GusOnTheVgaDac", true, {"--port", "3c8", "-o", "s.wav"}, "", 2, "by VGA DAC write index", false},
        TakenPortCase{"DacOnTheKeyboard", true, {"--device", "dac", "--port", "60", "-o", "s.wav"}, "", 2,
                      "port 60h (8-bit DAC data) is taken by keyboard data", false},
        TakenPortCase{"DacOnInputStatus", true, {"--device", "dac", "--port", "3da", "--info"}, "", 2,
                      "is taken by VGA input status 1", false},
        TakenPortCase{"SbOverTheVga", true, {"--device", "sb", "--port", "3d4", "-o", "s.wav"}, "", 2,
                      "port 3DAh (DSP reset) is taken by VGA input status 1", false},
        TakenPortCase{"BlasterOverTheVga", true, {"--device", "sb", "-o", "s.wav"}, "BLASTER=A3d4 I7 D1", 1,
                      "zendel-modplay: no Sound Blaster answers at port 3D4h (BLASTER names it, but port 3DAh", false},
        TakenPortCase{"UltrasndOnThePic", false, {"-q", "--stop-at", "300", "--wav", "s.wav"}, "ULTRASND=20,1,1,5,5",
                      0, "zendel-capture: ULTRASND puts the card at 20h, where port 20h", true},
        TakenPortCase{"UltrasndOnThePicAnswered", false, {"-q", "--answer", "6", "--stop-at", "300", "--wav", "s.wav"},
                      "ULTRASND=20,1,1,5,5", 0, "; running without a card", true}),
    [](const ::testing::TestParamInfo<TakenPortCase>& p) { return p.param.name; });

// Standard output closed or full: held on /dev/null so that no file takes its place, and its last
// flush and close checked, so the program says so and ends with 1.
struct StdoutCase {
  const char* name;
  const char* program;  // "capture", "modplay" or "zendel"
  std::vector<std::string> args;
  const char* redirect;
  const char* reason;
  const char* wav;  // a WAV the run writes, complete and without text in it
};

void PrintTo(const StdoutCase& c, std::ostream* os) {
  *os << c.name;
}

class StandardOutput : public ::testing::TestWithParam<StdoutCase> {};

TEST_P(StandardOutput, AFailureIsSaidAndExitsOne) {
  const StdoutCase& c = GetParam();
  std::string bin = c.program == std::string("capture")   ? std::string(DEMO_CAPTURE_BIN)
                    : c.program == std::string("modplay") ? ModplayBin()
                                                          : (std::filesystem::path(DEMO_CAPTURE_BIN).parent_path() / "zendel").string();
  if (!std::filesystem::exists(bin)) GTEST_SKIP() << bin << " not built";
  TempDir dir;
  std::vector<std::string> args = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirect, bin};
  for (const std::string& a : c.args) args.push_back(a == "MODULE" ? Module() : a);
  CaptureRun r = RunProgram(args, dir.path);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  std::string name = std::string("zendel") + (c.program == std::string("zendel") ? "" : "-") +
                     (c.program == std::string("zendel") ? "" : c.program);
  EXPECT_EQ(Lines(r.err, name + ": cannot write standard output: " + c.reason), 1) << r.err;
  if (c.wav) {
    ExpectCompleteWav(dir.path / c.wav);
    std::string wav = ReadFile(dir.path / c.wav);
    for (const char* text : {"1 := 210", "no time", "samples", "title"})
      EXPECT_EQ(wav.find(text), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StandardOutput,
    ::testing::Values(
        StdoutCase{"InfoOnAFullDevice", "modplay", {"--info", "MODULE"}, ">/dev/full", "No space left on device", nullptr},
        StdoutCase{"InfoClosed", "modplay", {"--info", "MODULE"}, ">&-", "Bad file descriptor", nullptr},
        StdoutCase{"RenderListingOnAFullDevice", "modplay", {"--seconds", "2", "-o", "m.wav", "MODULE"}, ">/dev/full",
                   "No space left on device", "m.wav"},
        StdoutCase{"RenderClosed", "modplay", {"--seconds", "2", "-o", "m.wav", "MODULE"}, ">&-", "Bad file descriptor",
                   "m.wav"},
        StdoutCase{"CaptureDialogueClosed", "capture", {"-q", "--stop-at", "300", "--wav", "a.wav"}, ">&-",
                   "Bad file descriptor", "a.wav"},
        StdoutCase{"CaptureHelp", "capture", {"--help"}, ">/dev/full", "No space left on device", nullptr},
        StdoutCase{"WindowHelp", "zendel", {"--help"}, ">/dev/full", "No space left on device", nullptr}),
    [](const ::testing::TestParamInfo<StdoutCase>& p) { return p.param.name; });

// Refused before anything runs: outputs that would overwrite each other or an input, a name too long
// for its folder, a WAV longer than its header can say, a module longer than any can be. Nothing is
// written, an input stays as it was.
struct RefusedCase {
  const char* name;
  bool modplay;
  std::vector<std::string> args;  // "a.mod": a copy of the module in the run's folder
  int exitCode;
  std::string said;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class RefusedBeforeTheRun : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedBeforeTheRun, SaysWhyAndWritesNothing) {
  const RefusedCase& c = GetParam();
  if (c.modplay && !std::filesystem::exists(ModplayBin())) GTEST_SKIP() << "zendel-modplay not built";
  TempDir dir;
  std::filesystem::copy_file(Module(), dir.path / "a.mod");
  std::filesystem::create_symlink("a.mod", dir.path / "link.mod");
  { std::ofstream huge(dir.path / "huge.mod"); }
  std::filesystem::resize_file(dir.path / "huge.mod", 20ull << 30);  // sparse
  std::vector<std::string> args = {c.modplay ? ModplayBin() : std::string(DEMO_CAPTURE_BIN)};
  args.insert(args.end(), c.args.begin(), c.args.end());
  CaptureRun r = RunProgram(args, dir.path, {"ULTRASND", "BLASTER"});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_EQ(Lines(r.err, c.said), 1) << r.err;
  EXPECT_EQ(r.out, "");  // not even the prompt
  EXPECT_EQ(ReadFile(dir.path / "a.mod"), ReadFile(Module()));
  EXPECT_EQ(Left(dir.path), (std::vector<std::string>{"a.mod", "huge.mod", "link.mod"}));
}

const std::string Name256 = std::string(252, 'n') + ".png";

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedBeforeTheRun,
    ::testing::Values(
        RefusedCase{"WavAndTraceInOneFile", false, {"--wav", "same.out", "--trace", "same.out"}, 1,
                    "zendel-capture: cannot write same.out: --trace names the same file as --wav"},
        RefusedCase{"TwoFramesInOneFile", false, {"--frame", "100:f.png", "--frame", "end:./f.png"}, 1,
                    "cannot write ./f.png: --frame end names the same file as --frame 100"},
        RefusedCase{"WavOnTheModuleFile", false, {"--wav", "1234.mod"}, 1,
                    "cannot write 1234.mod: it is the module file the demo writes (1234.mod)"},
        RefusedCase{"FrameNameTooLong", false, {"--stop-at", "300", "--frame", "200:" + Name256}, 1,
                    "cannot write " + Name256 + ": File name too long"},
        RefusedCase{"WavOnTheModule", true, {"--seconds", "1", "-o", "a.mod", "a.mod"}, 1,
                    "zendel-modplay: cannot write a.mod: it is a module to be played (a.mod)"},
        RefusedCase{"WavOnTheModuleThroughASymlink", true, {"--seconds", "1", "-o", "link.mod", "a.mod"}, 1,
                    "cannot write link.mod: it is a module to be played (a.mod)"},
        RefusedCase{"WavLongerThanItsHeaderCanSay", true, {"--seconds", "24400", "-o", "big.wav", "a.mod"}, 2,
                    "zendel-modplay: --seconds 24400 for 1 file is too long for one WAV: a WAV holds at most "
                    "6:45:47 of sound at 44100 Hz (4 GiB)"},
        RefusedCase{"TwoFilesLongerThanOneWav", true, {"--seconds", "12200", "-o", "big.wav", "a.mod", "a.mod"}, 2,
                    "--seconds 12200 for 2 files is too long for one WAV"},
        RefusedCase{"ModuleLongerThanAnyCanBe", true, {"--info", "huge.mod"}, 1,
                    "zendel-modplay: huge.mod: the file is larger than any four-channel module can be (4,195,388 "
                    "bytes"}),
    [](const ::testing::TestParamInfo<RefusedCase>& p) { return p.param.name; });

// A frame the run never got to is a failure naming it and the tick the run ended at; one whose tick
// the run reached, even right at its end, is written.
TEST(Outputs, AFrameIsWrittenOnceItsTickComesAndAFrameNeverReachedIsAnError) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* file;
    bool written;
    const char* said;
  } cases[] = {
      {{"--stop-at", "1000", "--frame", "5000:late.png"}, 1, "late.png", false,
       "zendel-capture: cannot write late.png: the run ended at tick 1000, before frame tick 5000"},
      {{"--stop-at", "300", "--frame", "300:at.png"}, 0, "at.png", true, nullptr},
      {{"--esc", "0", "--frame", "99999:after.png"}, 1, "after.png", false, ", before frame tick 99999"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> args = {DEMO_CAPTURE_BIN, "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CaptureRun r = RunProgram(args, dir.path);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.file << r.err;
    EXPECT_EQ(std::filesystem::exists(dir.path / c.file), c.written) << c.file;
    if (c.said) {
      EXPECT_EQ(Lines(r.err, c.said), 1) << r.err;
    }
  }
}

// Outputs grow in files without a name: a run killed outright leaves nothing but the module file.
TEST(Outputs, ARunKilledOutrightLeavesNoPartialFile) {
  TempDir dir;
  Running run =
      Start({DEMO_CAPTURE_BIN, "--esc", "999999", "--wav", "s.wav", "--trace", "t.txt", "--frame", "end:e.png"},
            dir.path);
  ASSERT_GT(run.pid, 0);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (LargestOpenFile(run.pid) <= (1 << 20) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(run.pid, SIGKILL);
  EXPECT_EQ(Wait(run), 128 + SIGKILL);
  EXPECT_EQ(Left(dir.path), std::vector<std::string>{"1234.mod"});
}

// The longest names the folder allows: nothing is added to them on the way.
TEST(Outputs, TheLongestNamesTheFolderAllowsAreWritten) {
  TempDir dir;
  std::string stem(251, 'n');
  CaptureRun r = RunCapture(
      {"-q", "--stop-at", "300", "--wav", stem + ".wav", "--frame", "200:" + stem + ".png", "--trace", stem + ".txt"},
      dir.path);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const char* ext : {".wav", ".png", ".txt"}) EXPECT_TRUE(std::filesystem::exists(dir.path / (stem + ext)));
}

}  // namespace
