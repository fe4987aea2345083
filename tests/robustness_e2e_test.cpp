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

// A WAV whose header says exactly how much sound follows it.
void ExpectCompleteWav(const std::filesystem::path& file) {
  std::string wav = ReadFile(file);
  ASSERT_GT(wav.size(), 44u) << file;
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(wav, 4), wav.size() - 8) << file;
  EXPECT_EQ(Le32(wav, 40), wav.size() - 44) << file;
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
TEST(ModuleFile, ASymlinkOrFifoInItsPlaceMeansASilentRunAndNoHarm) {
  for (bool fifo : {false, true}) {
    TempDir dir;
    std::filesystem::path mod = dir.path / "1234.mod";
    {
      std::ofstream keep(dir.path / "precious.txt");
      keep << "keep me";
    }
    if (fifo) {
      ASSERT_EQ(mkfifo(mod.c_str(), 0644), 0);
    } else {
      std::filesystem::create_symlink("precious.txt", mod);
    }
    Running run = Start({DEMO_CAPTURE_BIN, "--esc", "200", "--wav", "s.wav"}, dir.path);
    ASSERT_EQ(Wait(run, 60), 0) << (fifo ? "fifo" : "symlink") << run.Err();
    EXPECT_EQ(ReadFile(dir.path / "precious.txt"), "keep me");
    EXPECT_EQ(fifo ? std::filesystem::is_fifo(mod) : std::filesystem::is_symlink(mod), true);
    // The silent run: no sound at all.
    std::string wav = ReadFile(dir.path / "s.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.find_first_not_of('\0', 44), std::string::npos) << (fifo ? "fifo" : "symlink");
    // Emptying the file fails as creating it did, so the closing line stays unwritten.
    EXPECT_EQ(run.Out().find("no time"), std::string::npos);
  }
}

}  // namespace
