// The whole program on the headless clock: step order, marks, Esc, shutdown, the module file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "driver/timeline.h"
#include "test_support.h"

namespace {

// The mark each step may not start before (the last mark of the step before it).
const std::map<int, int> StepNotBefore = {{2, 280},   {3, 280},   {4, 720},   {7, 1300},
                                          {9, 2270},  {11, 2900}, {13, 3020}, {15, 3450},
                                          {17, 4200}, {19, 4925}, {21, 5100}};

void ExpectAllStepsInOrder(const std::vector<TraceStep>& steps) {
  ASSERT_EQ(steps.size(), 23u);
  for (int i = 0; i < 23; ++i) EXPECT_EQ(steps[i].step, i + 1);
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i].ms, steps[i - 1].ms);
}

void ExpectCleanShutdown(const CaptureRun& r, const TempDir& dir) {
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "1 := 210\n2 := 220\n3 := 230\n4 := 240\nno time - no message");
  ASSERT_TRUE(std::filesystem::exists(dir.path / "1234.mod"));
  EXPECT_EQ(std::filesystem::file_size(dir.path / "1234.mod"), 0u);
}

TEST(Timeline, NormalRunHoldsTheEndUntilEsc) {
  TempDir dir;
  {
    std::ofstream old(dir.path / "1234.mod");
    old << "an older file";
  }
  CaptureRun r = RunCapture({"--esc", "7400", "--trace", "trace.txt"}, dir.path);
  ExpectCleanShutdown(r, dir);
  auto steps = ReadTrace(dir.path / "trace.txt");
  ExpectAllStepsInOrder(steps);
  for (const TraceStep& s : steps) {
    auto it = StepNotBefore.find(s.step);
    if (it != StepNotBefore.end()) {
      EXPECT_GE(s.tick, it->second) << "step " << s.step;
    }
  }
  // The countdown begins right away; the end scene ends long after 5900, so only Esc ended the run.
  EXPECT_LE(steps[0].tick, 1);
  EXPECT_GT(steps[22].tick, TimelineEndMark);
  // The program's own figure for where its last step begins (the capture's progress line ends there).
  EXPECT_EQ(steps[22].step, TimelineEndStep);
  EXPECT_EQ(steps[22].tick, TimelineEndStepTick);
  std::string trace = ReadFile(dir.path / "trace.txt");
  EXPECT_NE(trace.find("end tick 7400"), std::string::npos) << trace;
}

TEST(Timeline, EscHeldFromTheStartRunsThroughByItself) {
  TempDir dir;
  CaptureRun r = RunCapture({"--esc", "0", "--trace", "trace.txt"}, dir.path);
  ExpectCleanShutdown(r, dir);
  auto steps = ReadTrace(dir.path / "trace.txt");
  ExpectAllStepsInOrder(steps);
  // Only the fixed-length stretches take time: three fades, the flashes and the end scene.
  EXPECT_LT(steps[21].tick, 700);
  EXPECT_GT(steps[22].ms - steps[21].ms, 36000.0);
  EXPECT_LT(steps[22].tick, 5900);
}

TEST(Timeline, EscTappedDuringThePictureShakeEndsOnlyThatScene) {
  TempDir dir;
  CaptureRun r = RunCapture({"--esc", "1000-1002", "--esc", "7400", "--trace", "trace.txt"}, dir.path);
  ExpectCleanShutdown(r, dir);
  auto steps = ReadTrace(dir.path / "trace.txt");
  ExpectAllStepsInOrder(steps);
  EXPECT_GE(steps[6].tick, 1000);  // step 7 follows the tap, long before 1300
  EXPECT_LT(steps[6].tick, 1010);
  EXPECT_GE(steps[8].tick, 2270);  // the tunnel after it ran to its marks
  EXPECT_GE(steps[20].tick, 5100);
}

TEST(Timeline, ModuleFileHoldsTheModuleWhileTheDemoRuns) {
  TempDir dir;
  CaptureRun r = RunCapture({"--stop-at", "30"}, dir.path);
  EXPECT_EQ(r.exitCode, 0);
  std::string mod = ReadFile(dir.path / "1234.mod");
  ASSERT_EQ(mod.size(), 24688u);
  EXPECT_EQ(mod.substr(1080, 4), "M.K.");
  EXPECT_EQ(r.out.find("no time"), std::string::npos);  // stopped: no shutdown ran
}

TEST(Timeline, AnAnswerThatIsNoNumberRunsSilentlyToTheEnd) {
  TempDir dir;
  CaptureRun r = RunCapture({"--answer", "x", "--esc", "0", "--wav", "run.wav"}, dir.path);
  ExpectCleanShutdown(r, dir);
  std::string wav = ReadFile(dir.path / "run.wav");
  ASSERT_GT(wav.size(), 44u + 30 * 44100 * 4) << "the whole run's sound";
  size_t loud = wav.find_first_not_of('\0', 44);
  EXPECT_TRUE(loud == std::string::npos)
      << "a run whose answer is no number must be silent; sound at " << (loud - 44) / 4 / 44100.0 << " s";
}

TEST(Timeline, WithoutACoprocessorTheProgramSaysSoAndEndsBeforeThePrompt) {
  TempDir dir;
  CaptureRun r = RunCapture({"--no-coprocessor", "--trace", "trace.txt"}, dir.path);
  EXPECT_EQ(r.exitCode, 255) << r.err;
  EXPECT_EQ(r.out, "Numeric co-processor required\n");
  // Only the host's own files (the trace, the captured console): no module file, and not one step
  // of the running order began.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("capture.", 0) != 0) files.push_back(name);
  }
  EXPECT_EQ(files, std::vector<std::string>{"trace.txt"});
  std::ifstream trace(dir.path / "trace.txt");
  std::string first;
  std::getline(trace, first);
  EXPECT_EQ(first.rfind("end tick 0 ", 0), 0u) << first;
}

#ifdef DEMO_BIN
TEST(Window, WithoutADisplayTheDemoSaysSoAndStartsNothing) {
  TempDir dir;
  CaptureRun r = RunProgram({DEMO_BIN}, dir.path, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.out, "");  // not even the port prompt
  EXPECT_NE(r.err.find("zendel-capture"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path / "1234.mod"));
}
#endif

TEST(Capture, RefusesMalformedOptions) {
  TempDir dir;
  for (std::vector<std::string> args : {std::vector<std::string>{"--esc", "12-3"},
                                        {"--frame", "100"},
                                        {"--time", "25:00:00"},
                                        {"--stop-at", "x"},
                                        {"stray"}}) {
    CaptureRun r = RunCapture(args, dir.path);
    EXPECT_EQ(r.exitCode, 2) << args[0];
    EXPECT_FALSE(std::filesystem::exists(dir.path / "1234.mod"));
  }
}

}  // namespace
