// Video capture: what the file receives frame by frame, the run without a script, the command line,
// and what happens when an output cannot be written or ffmpeg dies.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <algorithm>
#include <fstream>

#include "core/clock.h"
#include "host/headless_host.h"
#include "host/video_encoder.h"
#include "test_support.h"
#include "vga/palette.h"
#include "vga/screen.h"

namespace {

// Records what a video file would be given.
struct RecordingSink : VideoSink {
  std::vector<int> firstPixelRed;           // per frame, the 8-bit red of pixel (0, 0)
  std::vector<uint64_t> soundFramesBefore;  // per frame, the samples given before it
  uint64_t soundFrames = 0;
  void Picture(const uint8_t* rgb) override {
    firstPixelRed.push_back(rgb[0]);
    soundFramesBefore.push_back(soundFrames);
  }
  void Sound(const int16_t*, size_t frames) override { soundFrames += frames; }
  bool Failed() const override { return false; }
};

TEST(Capture, FrameKOfTheVideoIsWhatTheScreenShowsAtMachineTimeKOver70) {
  // A program that changes pixel (0, 0) every 3 ms, a pace unrelated to the 70 Hz retrace.
  struct Write {
    uint64_t ns;
    uint8_t value;
  };
  std::vector<Write> writes;
  RecordingSink sink;
  HeadlessOptions options;
  options.videoSink = &sink;
  options.video.path = "unused.mkv";
  auto program = [&writes] {
    SetVideoMode(0x13);
    for (int i = 1; i < 64; ++i) SetDacEntry(static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0, 0);
    for (int n = 0; n < 400; ++n) {
      uint8_t v = static_cast<uint8_t>(1 + n % 63);
      Screen[0] = v;
      writes.push_back({MachineNowNs(), v});
      ChargeNs(3 * NsPerMs);
    }
    return 0;
  };
  HeadlessResult r = RunHeadless(options, program, [] { return 0; });
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_GT(sink.firstPixelRed.size(), 70u);
  for (size_t k = 0; k < sink.firstPixelRed.size(); ++k) {
    // On screen from retrace k on: the last value written before it began.
    uint64_t t = RetraceStartNs(k);
    int want = 0;
    for (const Write& w : writes)
      if (w.ns < t) want = DacTo8Bit(w.value);
    ASSERT_EQ(sink.firstPixelRed[k], want) << "frame " << k << " at " << t << " ns";
  }
  // The sound starts at machine time 0 too, and runs as long as the picture.
  double pictureSeconds = static_cast<double>(sink.firstPixelRed.size()) / 70;
  double soundSeconds = static_cast<double>(sink.soundFrames) / 44100;
  EXPECT_NEAR(soundSeconds, pictureSeconds, 1.0 / 70);
  EXPECT_NEAR(soundSeconds, r.machineSeconds, 1.0 / 70);
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = std::min(dirs.find(':', at), dirs.size());
    if (end > at && access((dirs.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// The 6-bit DAC level 32 is 130 in 8 bits (level * 255 / 63, rounded) in every picture the hosts save:
// a PNG frame, a video frame, and the window's screenshot, which converts through the same DacTo8Bit
// (the window itself needs a display, so here only that shared rule is checked).
TEST(Capture, SavedPicturesShowDacLevel32As130) {
  EXPECT_EQ(DacTo8Bit(32), 130) << "the window's screenshot: DAC level 32 must be 130";
  TempDir dir;
  bool ffmpeg = OnPath("ffmpeg");
  HeadlessOptions options;
  options.frames.push_back({-1, (dir.path / "end.png").string()});
  if (ffmpeg) options.video.path = (dir.path / "v.mkv").string();
  auto program = [] {
    SetVideoMode(0x13);
    SetDacEntry(1, 32, 8, 63);
    SetDacEntry(2, 63, 32, 0);
    std::memset(Screen, 1, PageBytes / 2);
    std::memset(Screen + PageBytes / 2, 2, PageBytes / 2);
    ChargeNs(100 * NsPerMs);
    return 0;
  };
  HeadlessResult r = RunHeadless(options, program, [] { return 0; });
  ASSERT_TRUE(r.error.empty()) << r.error;
  // Top half entry 1, bottom half entry 2.
  const std::vector<uint8_t> top{130, 32, 255}, bottom{255, 130, 0};
  auto pixel = [](const std::vector<uint8_t>& rgb, size_t at) {
    return std::vector<uint8_t>(rgb.begin() + static_cast<long>(3 * at),
                                rgb.begin() + static_cast<long>(3 * at + 3));
  };
  std::vector<uint8_t> png;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadPngRgb(dir.path / "end.png", png, w, h));
  ASSERT_EQ(w * h, 320 * 200);
  EXPECT_EQ(pixel(png, 0), top) << "the PNG frame: DAC level 32 must be 130";
  EXPECT_EQ(pixel(png, 320 * 200 - 1), bottom) << "the PNG frame: DAC level 32 must be 130";
  if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed: the video frame's colours are not checked";
  CaptureRun decoded = RunProgram(
      {"/bin/sh", "-c", "exec ffmpeg -nostdin -v error -i v.mkv -f rawvideo -pix_fmt rgb24 -"}, dir.path);
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
  ASSERT_GE(decoded.out.size(), 320u * 200 * 3);
  // The last frame of the capture.
  std::vector<uint8_t> frame(decoded.out.end() - 320 * 200 * 3, decoded.out.end());
  EXPECT_EQ(pixel(frame, 0), top) << "the video frame: DAC level 32 must be 130";
  EXPECT_EQ(pixel(frame, 320 * 200 - 1), bottom) << "the video frame: DAC level 32 must be 130";
}

// A stand-in for ffmpeg, put first on PATH: a shell script.
void FakeFfmpeg(const TempDir& dir, const std::string& body) {
  std::filesystem::create_directories(dir.path / "bin");
  std::ofstream f(dir.path / "bin" / "ffmpeg");
  f << "#!/bin/sh\n" << body << "\n";
  f.close();
  chmod((dir.path / "bin" / "ffmpeg").c_str(), 0755);
}

CaptureRun RunWithFake(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all = {DEMO_CAPTURE_BIN};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(all, dir.path, {"PATH"}, {"PATH=" + (dir.path / "bin").string() + ":/usr/bin:/bin"});
}

bool NoPartialFiles(const TempDir& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    if (e.path().filename().string().find(".partial") != std::string::npos) return false;
  return true;
}

TEST(Capture, TheExactMp4UpscaleTakesZimgWhenFfmpegHasItAndScaleOtherwise) {
  // The two filters give the same frames; zscale is the faster one, not in every ffmpeg.
  auto filterOf = [](const std::vector<std::string>& a) {
    for (size_t i = 0; i + 1 < a.size(); ++i)
      if (a[i] == "-vf") return a[i + 1];
    return std::string();
  };
  VideoSettings mp4;
  mp4.path = "v.mp4";
  std::string withZimg = filterOf(FfmpegArguments(mp4, "out", true));
  std::string without = filterOf(FfmpegArguments(mp4, "out", false));
  EXPECT_NE(withZimg.find(",zscale=w=1600:h=1200:filter=point,format=yuv420p"), std::string::npos)
      << withZimg;
  EXPECT_NE(without.find(",scale=1600:1200:flags=neighbor,format=yuv420p"), std::string::npos) << without;
  EXPECT_EQ(withZimg.substr(0, withZimg.find("zscale")), without.substr(0, without.find("scale=1600")));
  mp4.scale = VideoScale::Sharp;
  EXPECT_EQ(filterOf(FfmpegArguments(mp4, "out", true)), filterOf(FfmpegArguments(mp4, "out", false)));
  std::vector<std::string> args = FfmpegArguments(mp4, "out", true);
  auto threads = std::find(args.begin(), args.end(), "-threads");
  ASSERT_NE(threads, args.end());
  EXPECT_EQ(*(threads + 1), "8");
}

TEST(Capture, AnFfmpegThatDiesEndsTheRunThroughTheProgramsShutdown) {
  struct Case {
    const char* name;
    const char* script;
  } cases[] = {
      {"at once", "echo 'fake ffmpeg: cannot open output' >&2; exit 1"},
      {"after some frames", "head -c 3000000 >/dev/null; exit 1"},
      {"killed", "head -c 1000000 >/dev/null; kill -9 $$"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    FakeFfmpeg(dir, c.script);
    CaptureRun r = RunWithFake(dir, {"--video", "v.mp4", "--esc", "7400"});
    EXPECT_EQ(r.exitCode, 1) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("zendel-capture: ffmpeg failed on v.mp4"), std::string::npos)
        << c.name << ": " << r.err;
    // The program still ran its shutdown: module file emptied, closing line written.
    EXPECT_EQ(r.out.substr(r.out.size() - 20), "no time - no message") << c.name;
    EXPECT_EQ(std::filesystem::file_size(dir.path / "1234.mod"), 0u) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir.path / "v.mp4")) << c.name;
    EXPECT_TRUE(NoPartialFiles(dir)) << c.name;
  }
}

// The video goes through the same temporary file as every output: a name as long as the folder
// allows works, and the file it replaces keeps its mode.
TEST(Capture, AVideoTakesTheLongestNameAndTheModeOfTheFileItReplaces) {
  TempDir dir;
  FakeFfmpeg(dir, "for last; do :; done; cat <&3 >/dev/null & cat >\"$last\"; wait");
  std::string name = std::string(251, 'v') + ".mkv";
  {
    std::ofstream old(dir.path / name);
    old << "an older capture";
  }
  ASSERT_EQ(chmod((dir.path / name).c_str(), 0600), 0);
  CaptureRun r = RunWithFake(dir, {"--video", name, "--stop-at", "140", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_GT(std::filesystem::file_size(dir.path / name), 1000000u);
  struct stat st {};
  ASSERT_EQ(stat((dir.path / name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(NoPartialFiles(dir));
}

TEST(Capture, TheVideoAppearsUnderItsNameOnlyWhenFfmpegFinished) {
  TempDir dir;
  // Takes both streams and writes its last argument, the temporary file, as ffmpeg would.
  FakeFfmpeg(dir, "for last; do :; done; cat <&3 >/dev/null & cat >\"$last\"; wait");
  {
    std::ofstream old(dir.path / "v.mkv");
    old << "an older capture";
  }
  CaptureRun r = RunWithFake(dir, {"--video", "v.mkv", "--stop-at", "140"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // 70 frames of 192,000 bytes for every second of machine time, frame 0 included.
  double machineSeconds = std::stod(r.err.substr(r.err.find("machine ") + 8));
  uint64_t frames = std::filesystem::file_size(dir.path / "v.mkv") / (320 * 200 * 3);
  EXPECT_NEAR(static_cast<double>(frames), machineSeconds * 70, 2);
  EXPECT_TRUE(NoPartialFiles(dir));
}

TEST(Capture, OutputsAreCheckedBeforeTheRunStarts) {
  TempDir dir;
  std::filesystem::create_directories(dir.path / "adir");
  FakeFfmpeg(dir, "exit 0");
  struct Case {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"--video", "/nonexistent/v.mp4"}, "/nonexistent/v.mp4"},
      {{"--video", "adir"}, "adir"},
      {{"--wav", "adir"}, "adir"},
      {{"--wav", "w.wav", "--video", "adir/"}, "adir/"},
      {{"--frame", "100:/nonexistent/f.png"}, "/nonexistent/f.png"},
      {{"--trace", "nofolder/t.txt"}, "nofolder/t.txt"},
  };
  for (const Case& c : cases) {
    CaptureRun r = RunWithFake(dir, c.args);
    EXPECT_EQ(r.exitCode, 1) << c.named;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "") << c.named;  // not even the prompt: nothing ran
    EXPECT_FALSE(std::filesystem::exists(dir.path / "1234.mod")) << c.named;
    EXPECT_FALSE(std::filesystem::exists(dir.path / "w.wav")) << c.named;
  }
}

TEST(Capture, WithoutAScriptEscGoesDownThreeSecondsAfterTheEndPictureIsUp) {
  TempDir dir;
  CaptureRun r = RunCapture({"--trace", "trace.txt", "--quiet"}, dir.path);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");  // --quiet: no summary
  EXPECT_EQ(r.out.substr(r.out.size() - 20), "no time - no message");
  auto steps = ReadTrace(dir.path / "trace.txt");
  ASSERT_EQ(steps.size(), 23u);
  std::string trace = ReadFile(dir.path / "trace.txt");
  double endMs = std::stod(trace.substr(trace.find(" ms ", trace.find("end tick")) + 4));
  // Then the program's shutdown (stopping the player, the mode switch) takes its own few ms.
  EXPECT_GE(endMs - steps.back().ms, 3000);
  EXPECT_LT(endMs - steps.back().ms, 3200);
}

TEST(Capture, CommandLineConventions) {
  TempDir dir;
  CaptureRun help = RunCapture({"-h"}, dir.path);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: zendel-capture", 0), 0u) << help.out;
  CaptureRun version = RunCapture({"--version"}, dir.path);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("zendel-capture ", 0), 0u) << version.out;
  // getopt's own complaints carry the short name, wherever the binary lives.
  CaptureRun bad = RunCapture({"--bogus"}, dir.path);
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.err.rfind("zendel-capture: unrecognized option '--bogus'\n", 0), 0u) << bad.err;
  EXPECT_NE(bad.err.find("Try 'zendel-capture --help'"), std::string::npos) << bad.err;
  CaptureRun scale = RunCapture({"--video", "v.mkv", "--scale", "sharp"}, dir.path);
  EXPECT_EQ(scale.exitCode, 2) << scale.err;
  // A video name the encoder has no format for is a mistake on the command line, not a failed output.
  CaptureRun avi = RunCapture({"--video", "v.avi"}, dir.path);
  EXPECT_EQ(avi.exitCode, 2) << avi.err;
  EXPECT_EQ(avi.err.rfind("zendel-capture: --video wants a .mp4 or a .mkv file, not 'v.avi'\n", 0), 0u)
      << avi.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path / "1234.mod"));
}

TEST(Capture, ASilentRunSaysWhyAsTheWindowDoes) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    const char* err;  // nullptr: no hint
  } cases[] = {
      {{"--answer", "3"},
       "zendel-capture: no sound card at the port answered (the card is at 220h); running silently\n"},
      {{"--answer", "x"},
       "zendel-capture: no sound card at the port answered (the card is at 220h); running silently\n"},
      {{"--answer", "2"}, nullptr},
      {{"--answer", "3", "-q"}, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    for (const char* a : {"--esc", "0", "--stop-at", "400"}) args.push_back(a);
    CaptureRun r = RunProgram(
        [&] {
          std::vector<std::string> argv = {DEMO_CAPTURE_BIN};
          argv.insert(argv.end(), args.begin(), args.end());
          return argv;
        }(),
        dir.path, {"ULTRASND"});
    SCOPED_TRACE(c.args[1]);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (c.err) {
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    } else {
      EXPECT_EQ(r.err.find("running silently"), std::string::npos) << r.err;
    }
  }
}

TEST(Capture, TheSummaryStartsALineOfItsOwnAfterTheClosingLine) {
  TempDir dir;
  // Console and summary into one file, as on a terminal: the closing line keeps having no line break.
  std::string command = std::string("'") + DEMO_CAPTURE_BIN + "' --esc 0 >all.txt 2>&1";
  CaptureRun r = RunProgram({"/bin/sh", "-c", command}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string all = ReadFile(dir.path / "all.txt");
  EXPECT_NE(all.find("no time - no message\nticks "), std::string::npos) << all;
  // Apart, the console's text stays exactly the program's.
  CaptureRun apart = RunCapture({"--esc", "0"}, dir.path);
  EXPECT_EQ(apart.out.substr(apart.out.size() - 20), "no time - no message");
  EXPECT_EQ(apart.err.rfind("ticks ", 0), 0u) << apart.err;
}

}  // namespace

#ifdef DEMO_BIN
namespace {
TEST(Window, CommandLineConventionsWithoutADisplay) {
  // Help, version and usage errors need no display; nothing else starts.
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* out;
    const char* err;
  } cases[] = {
      {{"--help"}, 0, "Usage: zendel [OPTION]...", ""},
      {{"-V"}, 0, "zendel ", ""},
      {{"--window", "100x100"},
       2,
       "",
       "zendel: --window wants WIDTHxHEIGHT of at least 320x240, not '100x100'"},
      {{"--bogus"}, 2, "", "zendel: unrecognized option '--bogus'"},
      {{"stray"}, 2, "", "zendel: unexpected argument 'stray'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {DEMO_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CaptureRun r = RunProgram(argv, dir.path, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path / "1234.mod"));
  }
}
}  // namespace
#endif
