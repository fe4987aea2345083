// Seeking: the running order's table, the points people write, stretches of a capture against the same
// stretch of a whole run, and a live run seeked back and forth against an uninterrupted one.
#include "host/seek.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "driver/program_state.h"
#include "driver/run_demo.h"
#include "driver/timeline.h"
#include "host/headless_host.h"
#include "test_support.h"
#include "vga/palette.h"
#include "vga/screen.h"

namespace {

// Checks seeking from the bottom up: first the step table and the text forms of a seek target,
// then stretches made by capture runs, then a SeekController driven by a scripted user. The later
// tests share one method: run the same input once whole and once with a seek or a stretch, then
// compare the part with the whole from the sound frame and retrace the seek point names. Runs
// inside this process share the machine and the program's state, so tests that play the demo here
// reset that state when they finish. The table in Order is what names are parsed against
// throughout.
const RunningOrder& Order = TimelineRunningOrder();

TEST(RunningOrder, TableIsWellFormed) {
  // Step numbers run from 1 without gaps, so the last number equals the count.
  ASSERT_EQ(Order.count, static_cast<size_t>(Order.endStep));
  EXPECT_EQ(Order.endMark, TimelineEndMark);
  for (size_t i = 0; i < Order.count; ++i) {
    const RunningOrderStep& s = Order.steps[i];
    EXPECT_EQ(s.number, static_cast<int>(i + 1));
    // Names double as seek targets, so two steps with one name would leave a target ambiguous.
    for (size_t j = 0; j < i; ++j) EXPECT_STRNE(s.name, Order.steps[j].name) << "step " << s.number;
    for (const char* c = s.name; *c; ++c) EXPECT_TRUE(islower(*c) || *c == ' ') << s.name;
    // Two steps may begin within the same tick, but their times must still differ, hence GE for
    // ticks and GT for nanoseconds.
    if (i > 0) {
      EXPECT_GE(s.tick, Order.steps[i - 1].tick);
      EXPECT_GT(s.timeNs, Order.steps[i - 1].timeNs);
    }
  }
}

// A run without keys, in this process, with the step hook: the table's ticks and times exactly.
TEST(RunningOrder, TableIsWhereEachStepBeginsInARunWithoutKeys) {
  TempDir dir;
  // Static so that the hook, a lambda without captures, can reach it. It outlives the test body,
  // which is why it is cleared before each use.
  static std::vector<std::pair<int32_t, uint64_t>> begun;
  begun.clear();
  ResetProgramState();
  TimelineStepHook = [](int) { begun.push_back({SyncTicks.Peek(), MachineNowNs()}); };
  HeadlessOptions options;
  options.dosRoot = dir.path.string();
  // One tick past the table's last step, so that step has begun and been recorded before the run
  // stops. If the program now begins it later than the table says, it goes unrecorded and the
  // count check below fails.
  options.stopAtTick = Order.steps[Order.count - 1].tick + 1;
  RunHeadless(options, RunDemo, [] { return SyncTicks.Peek(); });
  // The hook is global: left in place, it would go on recording in the runs of later tests.
  TimelineStepHook = nullptr;
  ResetProgramState();
  ASSERT_EQ(begun.size(), Order.count);
  std::string table;  // what the table should read, to paste when the program changes on purpose
  for (size_t i = 0; i < Order.count; ++i) {
    const RunningOrderStep& s = Order.steps[i];
    table += "{" + std::to_string(s.number) + ", \"" + s.name + "\", " + std::to_string(begun[i].first) +
             ", " + std::to_string(begun[i].second) + ", " + (s.brief ? "true" : "false") + "},\n";
  }
  // A second loop, so that any failure message can carry the finished table and not only the rows
  // up to the failing step.
  for (size_t i = 0; i < Order.count; ++i) {
    EXPECT_EQ(Order.steps[i].tick, begun[i].first) << "step " << i + 1 << "; the run says:\n" << table;
    EXPECT_EQ(Order.steps[i].timeNs, begun[i].second) << "step " << i + 1 << "; the run says:\n" << table;
  }
}

TEST(SeekTarget, ParsesTicksTimesAndStepNames) {
  using Kind = SeekTarget::Kind;
  // A bare whole number is a tick; a unit or a colon makes it a time, so "1:23.5" is 60 + 23.5 s,
  // or 83,500,000,000 ns. Names match whatever their case, with "-" or "_" for the space, but only
  // whole: "tunnel" does not find "noise tunnel". Also refused are a fraction without a unit
  // ("1.5"), seconds of 60, a fourth field, and a number too large for a 32-bit tick.
  const struct {
    const char* text;
    bool ok;
    Kind kind;
    int64_t value;  // the tick, or the time in ns
  } cases[] = {
      {"0", true, Kind::Tick, 0},
      {"4255", true, Kind::Tick, 4255},
      {"83.2s", true, Kind::Time, 83'200'000'000},
      {"0.5s", true, Kind::Time, 500'000'000},
      {"12s", true, Kind::Time, 12'000'000'000},
      {"1:23.5", true, Kind::Time, 83'500'000'000},
      {"1:23", true, Kind::Time, 83'000'000'000},
      {"0:01:23.25", true, Kind::Time, 83'250'000'000},
      {"1:00:00", true, Kind::Time, 3'600'000'000'000},
      {"500ms", true, Kind::Time, 500'000'000},
      {"greetings", true, Kind::Tick, 4255},
      {"Noise-Tunnel", true, Kind::Tick, 1354},
      {"end_word", true, Kind::Tick, 5100},
      {"", false, Kind::Tick, 0},
      {"-5", false, Kind::Tick, 0},
      {"1:60", false, Kind::Tick, 0},
      {"1:2:60:00", false, Kind::Tick, 0},
      {"1.5", false, Kind::Tick, 0},
      {"s", false, Kind::Tick, 0},
      {"1.s", false, Kind::Tick, 0},
      {"99999999999", false, Kind::Tick, 0},
      {"tunnel", false, Kind::Tick, 0},
  };
  for (const auto& c : cases) {
    // A fresh target for each text, so a value left from the case before cannot pass for this
    // one's.
    SeekTarget t = SeekTarget::Never();
    ASSERT_EQ(ParseSeekTarget(c.text, Order, t), c.ok) << c.text;
    // A refused text is checked for the refusal alone, not for what it leaves in the target.
    if (!c.ok) continue;
    EXPECT_EQ(t.kind, c.kind) << c.text;
    EXPECT_EQ(c.kind == Kind::Tick ? t.tick : static_cast<int64_t>(t.timeNs), c.value) << c.text;
  }
}

TEST(SeekTarget, FormattedTimesReadBack) {
  for (uint64_t ns : {0ull, 77'080'000ull, 70'991'754'285ull, 121'585'239'000ull, 3'725'500'000'000ull}) {
    SeekTarget t;
    std::string text = FormatSeekTime(ns);
    ASSERT_TRUE(ParseSeekTarget(text, Order, t)) << text;
    // Text carries whole milliseconds, rounded to nearest: 70,991,754,285 ns reads back as
    // 70,992,000,000. The target therefore equals the rounded time, not the one that was
    // formatted.
    EXPECT_EQ(t.timeNs, (ns + NsPerMs / 2) / NsPerMs * NsPerMs) << text;
  }
  EXPECT_EQ(FormatSeekTime(83'200'000'000), "1:23.200");
}

TEST(SeekPoint, FirstSoundFrameAndPictureAtOrAfterIt) {
  EXPECT_EQ(SeekPointAt(0, 0).retrace, 0u);
  EXPECT_EQ(SeekPointAt(0, 0).sample, 0u);
  // Starts at 1 because t - 1 would wrap around for a retrace at time 0.
  for (uint64_t k : {1ull, 7ull, 1000ull, 5139ull}) {
    uint64_t t = RetraceStartNs(k);
    EXPECT_EQ(SeekPointAt(0, t).retrace, k);
    // The picture is rounded up: a nanosecond before retrace k still gives k, a nanosecond after
    // it gives k + 1, since picture k has already begun by then.
    EXPECT_EQ(SeekPointAt(0, t - 1).retrace, k);
    EXPECT_EQ(SeekPointAt(0, t + 1).retrace, k + 1);
  }
  // 44,100 frames a second: the frames that end at or before the time.
  EXPECT_EQ(SeekPointAt(0, 1'000'000'000).sample, 44100u);
  // The sound frame is rounded down: 22,675 ns * 44,100 is 999,967,500, just short of a full
  // second's worth, so frame 0; one nanosecond more gives 1,000,011,600 and frame 1.
  EXPECT_EQ(SeekPointAt(0, 22'675).sample, 0u);
  EXPECT_EQ(SeekPointAt(0, 22'676).sample, 1u);
}

// --- the capture's stretches against a whole run ---

std::string WavData(const std::filesystem::path& file) {
  // Skips the chunk's four-letter id and its four-byte size. Whatever follows up to the end of the
  // file counts as sound, and a file without the chunk gives an empty string.
  std::string w = ReadFile(file);
  size_t at = w.find("data");
  return at == std::string::npos ? "" : w.substr(at + 8);
}

// Half open: fromSample is the first frame inside, toSample the first one after. While ended is
// false, toSample is still 0 and means nothing.
struct Stretch {
  uint64_t fromSample = 0, toSample = 0;
  bool ended = false;
};
// The sound frame the summary names after "stretch from" or "stretch to"; false when it names none.
bool SoundFrameAfter(const std::string& err, const std::string& lead, uint64_t& frame) {
  // Looks for the lead first and then for the next "sound frame " behind it, so the two bounds are
  // not confused. That text is 12 characters long, and stoull stops at the first character that is
  // not a digit. On false, frame keeps its old value.
  size_t at = err.find(lead);
  if (at == std::string::npos) return false;
  at = err.find("sound frame ", at);
  if (at == std::string::npos) return false;
  frame = std::stoull(err.substr(at + 12));
  return true;
}

// A missing start is not reported here and leaves fromSample at 0, so the caller checks for
// "stretch from" itself.
Stretch StretchOf(const std::string& err) {
  Stretch s;
  SoundFrameAfter(err, "stretch from tick ", s.fromSample);
  s.ended = SoundFrameAfter(err, "stretch to tick ", s.toSample);
  return s;
}

// The bounds are given as text, just as --from and --to take them. The label becomes part of the
// test's name, so it may hold only letters, digits and underscores.
struct StretchCase {
  const char* label;
  std::vector<std::string> script;  // the same input for the whole run and the stretch
  std::string from, to;             // to "": the run's own end
  std::vector<int> frames;          // ticks inside the stretch
};

// GoogleTest finds this by its name and argument type, and prints the label in place of the
// struct's raw bytes.
void PrintTo(const StretchCase& c, std::ostream* os) {
  *os << c.label;
}

class CaptureStretch : public ::testing::TestWithParam<StretchCase> {};

TEST_P(CaptureStretch, IsThatStretchOfAWholeRun) {
  const StretchCase& c = GetParam();
  // Separate directories, because both runs write files of the same names.
  TempDir whole, part;
  std::vector<std::string> wholeArgs = c.script, partArgs = c.script;
  for (std::vector<std::string>* a : {&wholeArgs, &partArgs}) {
    a->insert(a->end(), {"-q", "--wav", "run.wav", "--trace", "trace.txt"});
    for (int t : c.frames)
      a->insert(a->end(), {"--frame", std::to_string(t) + ":f" + std::to_string(t) + ".png"});
  }
  partArgs.insert(partArgs.end(), {"--from", c.from});
  if (!c.to.empty()) partArgs.insert(partArgs.end(), {"--to", c.to});
  // -q leaves out the summary, where the stretch's bounds are: the part's run keeps it.
  partArgs.erase(std::find(partArgs.begin(), partArgs.end(), "-q"));
  CaptureRun w = RunCapture(wholeArgs, whole.path);
  CaptureRun p = RunCapture(partArgs, part.path);
  ASSERT_EQ(w.exitCode, 0) << w.err;
  ASSERT_EQ(p.exitCode, 0) << p.err;

  Stretch s = StretchOf(p.err);
  ASSERT_NE(p.err.find("stretch from"), std::string::npos) << p.err;
  EXPECT_EQ(s.ended, !c.to.empty()) << p.err;
  std::string wholeSound = WavData(whole.path / "run.wav"), partSound = WavData(part.path / "run.wav");
  // Sizes are in bytes and bounds in sound frames; a frame is two 16-bit samples, hence the factor
  // of 4. A stretch without an end reaches to the last frame of the whole run.
  uint64_t end = s.ended ? s.toSample : wholeSound.size() / 4;
  ASSERT_LE(end * 4, wholeSound.size());
  ASSERT_EQ(partSound.size(), (end - s.fromSample) * 4);
  // Compared inside EXPECT_TRUE so that a failure does not print both recordings.
  EXPECT_TRUE(partSound == wholeSound.substr(s.fromSample * 4, partSound.size())) << "the sound differs";
  for (int t : c.frames) {
    std::string name = "f" + std::to_string(t) + ".png";
    EXPECT_EQ(ReadFile(part.path / name), ReadFile(whole.path / name)) << name;
  }
  // The trace: the whole run's steps that began inside the stretch.
  auto wholeSteps = ReadTrace(whole.path / "trace.txt"), partSteps = ReadTrace(part.path / "trace.txt");
  // The trace gives milliseconds and the bounds are sound frames, at 44.1 frames a millisecond: a
  // step at 1000 ms falls on frame 44,100. A step on the first frame belongs to the stretch, one
  // on the end frame does not.
  std::vector<int> expected, got;
  for (const TraceStep& t : wholeSteps)
    if (t.ms * 44.1 >= static_cast<double>(s.fromSample) &&
        (!s.ended || t.ms * 44.1 < static_cast<double>(s.toSample)))
      expected.push_back(t.step);
  for (const TraceStep& t : partSteps) got.push_back(t.step);
  EXPECT_EQ(got, expected);
}

// The bounds mix step names, times and ticks. AtAStepStart asks for a picture on 1354, the very
// first tick of its stretch. InsideEsc begins at 1050, within the 1000-1100 given to --esc, so
// input from before the stretch has to take effect in it as well.
INSTANTIATE_TEST_SUITE_P(
    Stretches, CaptureStretch,
    ::testing::Values(
        StretchCase{"AtAStepStart", {}, "noise tunnel", "plasma", {1354, 1400, 2000}},
        StretchCase{"MidStep", {}, "1:00.5", "4500", {3700, 4300}},
        StretchCase{
            "InsideEsc", {"--esc", "1000-1100", "--stop-at", "5600"}, "1050", "1:30", {1060, 1200, 2500}},
        StretchCase{"ToTheEnd", {}, "last picture", "", {7300}}),
    [](const ::testing::TestParamInfo<StretchCase>& p) { return std::string(p.param.label); });

TEST(CaptureStretch, RefusesAStretchBackwardsOrAFrameOutsideIt) {
  TempDir dir;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--from", "2000", "--to", "1000"},
                                               {"--from", "20s", "--to", "10s"},
                                               {"--from", "2000", "--frame", "1000:f.png"},
                                               {"--to", "2000", "--frame", "2000:f.png"},
                                               {"--from", "soon"}}) {
    CaptureRun r = RunCapture(args, dir.path);
    // 2 is the exit code for arguments that are refused; the cases below, which fail only during
    // the run, give 1. Tick 2000 with --to 2000 is refused because the end lies outside the
    // stretch.
    EXPECT_EQ(r.exitCode, 2) << args[1] << " " << r.err;
  }
  // A frame before a stretch that starts at a time is found in the run.
  for (const char* frame : {"0:f.png", "1000:f.png"}) {
    CaptureRun r = RunCapture({"--from", "30s", "--to", "2000", "--frame", frame}, dir.path);
    EXPECT_EQ(r.exitCode, 1) << frame;
    EXPECT_NE(r.err.find("before the stretch"), std::string::npos) << r.err;
  }
  // A stretch the run never reaches leaves no WAV behind.
  CaptureRun r = RunCapture({"--esc", "0", "--from", "9000", "--wav", "never.wav"}, dir.path);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("before the stretch began"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path / "never.wav"));
}

TEST(CaptureListSteps, MatchesATraceRun) {
  TempDir dir;
  CaptureRun list = RunCapture({"--list-steps"}, dir.path);
  ASSERT_EQ(list.exitCode, 0) << list.err;
  CaptureRun run = RunCapture({"-q", "--trace", "trace.txt"}, dir.path);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto steps = ReadTrace(dir.path / "trace.txt");
  ASSERT_EQ(steps.size(), Order.count);
  std::istringstream in(list.out);
  std::string line;
  std::getline(in, line);  // the heading
  for (const TraceStep& t : steps) {
    ASSERT_TRUE(std::getline(in, line));
    std::istringstream row(line);
    int step = 0, tick = 0;
    std::string time, name, word;
    // The name may have several words and comes last, so the loop takes the rest of the row and
    // joins it with single spaces, giving "noise tunnel" in the form the parser accepts.
    row >> step >> tick >> time;
    while (row >> word) name += (name.empty() ? "" : " ") + word;
    EXPECT_EQ(step, t.step);
    EXPECT_EQ(tick, t.tick) << line;
    SeekTarget at;
    ASSERT_TRUE(ParseSeekTarget(time, Order, at)) << line;
    // Half a millisecond is the most that rounding to whole milliseconds can shift a time.
    EXPECT_NEAR(static_cast<double>(at.timeNs) / 1e6, t.ms, 0.5) << line;
    // The name seeks to the step's tick.
    ASSERT_TRUE(ParseSeekTarget(name, Order, at)) << line;
    EXPECT_EQ(at.tick, t.tick) << line;
  }
}

// --- the video of a stretch ---

struct KeepingSink : VideoSink {
  // One entry for each picture, so in a video that starts with the run the index is the retrace
  // number.
  std::vector<int> firstPixelRed;
  std::vector<int16_t> sound;
  void Picture(const uint8_t* rgb) override { firstPixelRed.push_back(rgb[0]); }
  void Sound(const int16_t* s, size_t frames) override { sound.insert(sound.end(), s, s + 2 * frames); }
  bool Failed() const override { return false; }
};

TEST(CaptureStretch, VideoHasTheWholeRunsPicturesFromTheFirstOneInside) {
  // Pixel (0, 0) changes every 3 ms and a tone runs on the DAC, paces unrelated to the retrace.
  auto program = [] {
    SetVideoMode(0x13);
    // Entry i gets red level i, so the red of pixel (0, 0) tells which value the loop last wrote
    // to it.
    for (int i = 1; i < 64; ++i) SetDacEntry(static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0, 0);
    for (int n = 0; n < 600; ++n) {
      // Runs through 1 to 63 and never uses 0, the entry that was not set above. Neighbouring
      // pictures thus differ, and a video shifted by one picture would be noticed.
      Screen[0] = static_cast<uint8_t>(1 + n % 63);
      OutPort8(DacDefaultPort, static_cast<uint8_t>(n * 37));
      // Moves the machine's time on. 600 rounds of 3 ms make 1.8 s, well past the stretch's end at
      // 1.3 s.
      ChargeNs(3 * NsPerMs);
    }
    return 0;
  };
  auto run = [&](KeepingSink& sink, SeekTarget from, SeekTarget to) {
    HeadlessOptions options;
    options.videoSink = &sink;
    options.video.path = "unused.mkv";
    options.dacPort = DacDefaultPort;
    options.from = from;
    options.to = to;
    // The tick is a constant 0 here, so the bounds in this test are given as times.
    return RunHeadless(options, program, [] { return 0; });
  };
  KeepingSink whole, part;
  run(whole, SeekTarget::Start(), SeekTarget::Never());
  HeadlessResult r = run(part, SeekTarget::AtTime(500 * NsPerMs), SeekTarget::AtTime(1300 * NsPerMs));
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_TRUE(r.began && r.ended);
  // Reached at the BIOS clock's interrupts (18.2 a second).
  EXPECT_GE(r.from.timeNs, 500 * NsPerMs);
  // The interrupts are about 55 ms apart, so the first one after 500 ms comes before 560 ms.
  EXPECT_LT(r.from.timeNs, 560 * NsPerMs);
  uint64_t k0 = r.from.retrace, k1 = r.to.retrace;
  // The end retrace k1 is the first picture outside, so k1 - k0 pictures belong to the stretch.
  ASSERT_EQ(part.firstPixelRed.size(), k1 - k0);
  EXPECT_TRUE(
      std::equal(part.firstPixelRed.begin(), part.firstPixelRed.end(), whole.firstPixelRed.begin() + k0));
  // Its sound starts with its first picture, as in the whole video, and ends with the stretch.
  uint64_t s0 = SampleOfRetrace(k0);
  // Counted from the sample of the first picture, not from r.from.sample: sound between the seek
  // point and that picture is left out, which keeps sound and picture together.
  ASSERT_EQ(part.sound.size(), (r.to.sample - s0) * 2);
  EXPECT_TRUE(std::equal(part.sound.begin(), part.sound.end(), whole.sound.begin() + 2 * s0));
}

// --- a live run seeked back and forth ---

// Stands in for a live host: keeps the sound and a digest of every picture since output last began, and
// plays the user from its foreground tick.
struct Viewer : MachineHost {
  std::vector<int16_t> sound;
  std::vector<std::pair<uint64_t, uint64_t>> pictures;  // retrace, digest
  // Called on each foreground tick, during a replay too; it may request a seek, post keys or throw
  // MachineStop.
  std::function<void()> user;
  int32_t stopAt = 0x7FFFFFFF;

  // Called from onOpen, so after a seek only the output from the new point on remains.
  void Began() {
    sound.clear();
    pictures.clear();
  }
  void OnAudio(const int16_t* s, size_t frames) override { sound.insert(sound.end(), s, s + 2 * frames); }
  void OnRetrace(uint64_t, uint64_t index, uint32_t count) override {
    static Frame frame;
    CaptureFrame(frame);
    uint64_t h = 1469598103934665603ull;
    // The palette goes into the digest after the pixels, so a fade that changes only colours still
    // gives a different picture.
    for (uint8_t b : frame.pixels) h = (h ^ b) * 1099511628211ull;
    for (uint8_t b : frame.dac) h = (h ^ b) * 1099511628211ull;
    // One call can cover several retraces. Each gets its own entry with the same digest, so lists
    // from two runs can be compared entry by entry.
    for (uint32_t i = 0; i < count; ++i) pictures.push_back({index + i, h});
  }
  void OnForegroundTick(uint64_t) override {
    if (user) user();
    // The exception leaves through SeekController::Run and is caught in RunToStop. The user acts
    // first, so an act due on the stopping tick still happens.
    if (SyncTicks.Peek() >= stopAt) throw MachineStop();
  }
};

// Typing yields only EOF, so tests that need the prompt answered put the answer into the
// controller's input beforehand.
DosConsole Quiet() {
  return {[](std::string_view) {}, [] {}, [] { return EOF; }};
}

MachineConfig DemoConfig(const TempDir& dir) {
  MachineConfig config;
  config.dosRoot = dir.path.string();
  return config;
}

SeekProgram Demo() {
  return {RunDemo, ResetProgramState, [] { return SyncTicks.Peek(); }};
}

void RunToStop(SeekController& controller, const SeekTarget& from = SeekTarget::Start()) {
  try {
    controller.Run(from);
    // Not fatal, so the clean-up below still runs and the next test finds a fresh machine.
    ADD_FAILURE() << "the program ended before the stop";
  } catch (const MachineStop&) {
  }
  // Flushing comes before the shutdown, so that the last of the sound reaches the host and lengths
  // can be compared to the sample.
  MachineFlushAudio();
  MachineShutdown();
  SetDosConsole(DosConsole{});
  ResetProgramState();
}

TEST(SeekController, SeekedBackAndForthSoundsAsAnUninterruptedRunFromTheLastSeek) {
  TempDir dir;
  Viewer viewer;
  SeekController seeking(DemoConfig(dir), Demo(), viewer, Quiet());
  seeking.input().answer = "2\n";
  seeking.onOpen = [&](const SeekPoint&) { viewer.Began(); };
  // The user, in order: Esc tapped in the title, forward, far back (the tap is replayed), Esc tapped
  // earlier (the old tap, ahead of it, is dropped), another tap in the tunnel, back to before it (it is
  // replayed, as a recording would be).
  struct Act {
    int32_t tick;
    std::function<void()> act;
  };
  std::vector<Act> acts = {
      {700, [&] { seeking.PostKey(ScanEsc); }},
      {706, [&] { seeking.PostKey(ScanEsc | ScanBreakBit); }},
      {1500, [&] { seeking.RequestSeek(SeekTarget::AtTick(3000)); }},
      {3100, [&] { seeking.RequestSeek(SeekTarget::AtTick(500)); }},
      {650, [&] { seeking.PostKey(ScanEsc); }},
      {660, [&] { seeking.PostKey(ScanEsc | ScanBreakBit); }},
      {1800, [&] { seeking.PostKey(ScanEsc); }},
      {1803, [&] { seeking.PostKey(ScanEsc | ScanBreakBit); }},
      {2000, [&] { seeking.RequestSeek(SeekTarget::AtTime(20 * NsPerSecond)); }},
      {2600, [] { throw MachineStop(); }},
  };
  size_t next = 0;
  viewer.user = [&] {
    // Acts run strictly in order, at most one on each foreground tick. Their ticks go down after a
    // seek back (3100, then 650), and a replay passes through old ticks again, so the next act
    // waits until the replay is over.
    if (next < acts.size() && !seeking.gate().Replaying() && SyncTicks.Peek() >= acts[next].tick)
      acts[next++].act();
  };
  RunToStop(seeking);
  EXPECT_EQ(next, acts.size());
  // Only the two seeks back, from 3100 and from 2000, start the program again; the seek forward
  // from 1500 does not.
  EXPECT_EQ(seeking.rebuilds(), 2);
  // The earlier tap took the place of the first; both later ones stayed.
  ASSERT_EQ(seeking.input().keys.size(), 4u);
  EXPECT_EQ(seeking.input().keys[0].scanCode, ScanEsc);
  EXPECT_LT(seeking.input().keys[1].timeNs, 20 * NsPerSecond);
  // This tap lies after the point last sought. It is still in the log, so it sounds again in the
  // final stretch and the uninterrupted run gets it too.
  EXPECT_GT(seeking.input().keys[2].timeNs, 20 * NsPerSecond);
  const SeekPoint last = seeking.gate().from();
  EXPECT_GE(last.timeNs, 20 * NsPerSecond);

  // The same input, from the start, with no seek.
  Viewer plain;
  // The same tick as the user's last act, so both runs end at the same place.
  plain.stopAt = 2600;
  SeekController uninterrupted(DemoConfig(dir), Demo(), plain, Quiet());
  uninterrupted.input() = seeking.input();
  RunToStop(uninterrupted);
  EXPECT_EQ(uninterrupted.rebuilds(), 0);
  // The whole run must be exactly the sound before the last seek plus what the viewer kept, at two
  // samples a frame.
  ASSERT_EQ(plain.sound.size(), last.sample * 2 + viewer.sound.size());
  EXPECT_TRUE(std::equal(viewer.sound.begin(), viewer.sound.end(), plain.sound.begin() + 2 * last.sample))
      << "the sound differs";
  ASSERT_FALSE(viewer.pictures.empty());
  EXPECT_EQ(viewer.pictures.front().first, last.retrace);
  auto at = std::find_if(plain.pictures.begin(), plain.pictures.end(),
                         [&](const auto& p) { return p.first == last.retrace; });
  // Also covers a retrace that was not found: the distance is then 0 while the viewer has
  // pictures, and the test stops before mismatch could read past the end.
  ASSERT_EQ(static_cast<size_t>(plain.pictures.end() - at), viewer.pictures.size());
  auto differ = std::mismatch(viewer.pictures.begin(), viewer.pictures.end(), at);
  // The message is built only on failure, so differ.first is not read when it is the end.
  EXPECT_TRUE(differ.first == viewer.pictures.end())
      << "the pictures differ from retrace " << differ.first->first;
}

TEST(SeekController, ASeekForwardCarriesTheRunOnUnseen) {
  TempDir dir;
  Viewer viewer, plain;
  SeekController seeking(DemoConfig(dir), Demo(), viewer, Quiet());
  seeking.input().answer = "2\n";
  seeking.onOpen = [&](const SeekPoint&) { viewer.Began(); };
  bool asked = false;
  viewer.user = [&] {
    // The flag keeps the request to one, since the tick stays above 1000 after the seek.
    if (!asked && SyncTicks.Peek() >= 1000) {
      asked = true;
      seeking.RequestSeek(SeekTarget::AtTime(60 * NsPerSecond));
    }
  };
  viewer.stopAt = plain.stopAt = 3800;
  RunToStop(seeking);
  // The same run is carried on, so nothing is started again.
  EXPECT_EQ(seeking.rebuilds(), 0);
  const SeekPoint from = seeking.gate().from();
  EXPECT_GE(from.timeNs, 60 * NsPerSecond);
  SeekController uninterrupted(DemoConfig(dir), Demo(), plain, Quiet());
  uninterrupted.input() = seeking.input();
  RunToStop(uninterrupted);
  ASSERT_EQ(plain.sound.size(), from.sample * 2 + viewer.sound.size());
  EXPECT_TRUE(std::equal(viewer.sound.begin(), viewer.sound.end(), plain.sound.begin() + 2 * from.sample));
  ASSERT_FALSE(viewer.pictures.empty());
  EXPECT_EQ(viewer.pictures.front().first, from.retrace);
}

TEST(SeekController, AWindowClosedDuringASeekEndsTheRunThroughItsShutdown) {
  TempDir dir;
  Viewer viewer;
  std::string console;
  DosConsole quiet = Quiet();
  quiet.write = [&console](std::string_view s) { console += s; };
  SeekController controller(DemoConfig(dir), Demo(), viewer, quiet);
  controller.input().answer = "2\n";
  bool asked = false, closed = false;
  viewer.user = [&] {
    if (!asked && SyncTicks.Peek() >= 400) {
      asked = true;
      controller.RequestSeek(SeekTarget::AtTick(300));
    } else if (asked && !closed && controller.gate().Replaying() && SyncTicks.Peek() >= 100) {
      closed = true;
      MachineRequestQuit();
    }
  };
  // Run returns here instead of throwing, because a quit request lets the program end by its own
  // path.
  EXPECT_EQ(controller.Run(), 0);
  EXPECT_TRUE(closed);
  EXPECT_EQ(controller.rebuilds(), 1);
  // Shows that the run ended before it reached the point sought. SyncTicks has to be read before
  // ResetProgramState below.
  EXPECT_LT(SyncTicks.Peek(), 300);
  // The prompt once, as the replay had shown it already, then the closing line.
  EXPECT_EQ(console, "1 := 210\n2 := 220\n3 := 230\n4 := 240\nno time - no message");
  // Cleaned up by hand, since RunToStop counts a normal return as a failure.
  MachineShutdown();
  SetDosConsole(DosConsole{});
  ResetProgramState();
}

TEST(SeekController, AnUninterruptedRunIsTheCapturesRun) {
  TempDir dir;
  Viewer viewer;
  viewer.stopAt = 1500;
  SeekController controller(DemoConfig(dir), Demo(), viewer, Quiet());
  controller.input().answer = "2\n";
  RunToStop(controller);
  CaptureRun capture = RunCapture({"-q", "--stop-at", "1500", "--wav", "run.wav"}, dir.path);
  ASSERT_EQ(capture.exitCode, 0) << capture.err;
  std::string wav = WavData(dir.path / "run.wav");
  // The WAV is counted in bytes and the viewer's sound in 16-bit samples. The byte comparison
  // below relies on a little-endian host, as WAV samples are stored low byte first.
  ASSERT_EQ(wav.size(), viewer.sound.size() * 2);
  EXPECT_TRUE(std::memcmp(wav.data(), viewer.sound.data(), wav.size()) == 0);
}

}  // namespace
