// The input log: its text form both ways, the errors that name their line, the window's key path (a tap's
// release is its break code), and a replay that gives the program the recorded keys at their times.
#include "host/input_log.h"

#include <gtest/gtest.h>

#include <fstream>

#include "host/headless_host.h"
#include "test_support.h"

namespace {

TEST(InputLog, FormatsAndParsesBackTheSameLog) {
  InputLog log{"2 and some words",
               {{0, 0x01}, {16'666'667, 0x81}, {16'666'667, 0x1C}, {99'000'000'000, 0x9C}}};
  std::string text = FormatInputLog(log, {"played 123 frames"});
  EXPECT_EQ(text,
            "zendel-input 1\nanswer 2 and some words\nkey 0 01\nkey 16666667 81\nkey 16666667 1C\n"
            "key 99000000000 9C\n# played 123 frames\n");
  InputLog back;
  std::string error;
  ASSERT_TRUE(ParseInputLog(text, back, error)) << error;
  EXPECT_EQ(back, log);
  // Comments, blank lines, CRLF line ends, lower-case hex and an empty answer are all fine.
  ASSERT_TRUE(ParseInputLog("# made by hand\r\nzendel-input 1\r\n\r\nanswer\r\nkey 5 e0\r\n", back, error))
      << error;
  EXPECT_EQ(back, (InputLog{"", {{5, 0xE0}}}));
}

TEST(InputLog, AMalformedFileIsOneLineNamingTheLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "line 1: empty: no 'zendel-input 1' header"},
      {"zendel-input 2\nanswer 2\n", "line 1: not a zendel input log (expected 'zendel-input 1')"},
      {"zendel-input 1\nkey 10 01\n", "line 2: no 'answer' line"},
      {"zendel-input 1\nanswer 2\nanswer 3\n", "line 3: a second answer line"},
      {"zendel-input 1\nanswer 2\nkey ten 01\n",
       "line 3: expected 'key <time in ns> <scan code in two hex digits>'"},
      {"zendel-input 1\nanswer 2\nkey 10\n",
       "line 3: expected 'key <time in ns> <scan code in two hex digits>'"},
      {"zendel-input 1\nanswer 2\nkey 10 1\n", "line 3: the scan code is not two hexadecimal digits"},
      {"zendel-input 1\nanswer 2\nkey 10 0x1\n", "line 3: the scan code is not two hexadecimal digits"},
      {"zendel-input 1\nanswer 2\nkey -1 01\n",
       "line 3: expected 'key <time in ns> <scan code in two hex digits>'"},
      {"zendel-input 1\nanswer 2\nkey 20 01\nkey 10 81\n", "line 4: key times go backwards"},
      {"zendel-input 1\nanswer 2\nkeys 10 01\n", "line 3: expected an 'answer' or a 'key' line"},
  };
  for (const Case& c : cases) {
    InputLog log;
    std::string error;
    EXPECT_FALSE(ParseInputLog(c.text, log, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  TempDir dir;
  std::ofstream(dir.path / "bad.log") << "zendel-input 1\nanswer 2\nkey x 01\n";
  InputLog log;
  std::string error;
  EXPECT_FALSE(ReadInputLog((dir.path / "bad.log").string(), log, error));
  EXPECT_EQ(error, (dir.path / "bad.log").string() +
                       ": line 3: expected 'key <time in ns> <scan code in two hex digits>'");
  EXPECT_FALSE(ReadInputLog((dir.path / "missing.log").string(), log, error));
  EXPECT_EQ(error, "cannot read " + (dir.path / "missing.log").string() + ": No such file or directory");
}

TEST(InputLog, AKeyTapInTheWindowPostsItsMakeThenItsBreakCode) {
  TestMachine machine;
  KeyInbox inbox;
  InputLog record;
  KeyInboxEvent(inbox, ScanEsc, true, false);
  KeyInboxPostAt(inbox, 1000, &record);
  EXPECT_EQ(KeyboardLastScanCode(), ScanEsc);
  KeyInboxEvent(inbox, ScanEsc, false, false);
  KeyInboxPostAt(inbox, 2000, &record);
  EXPECT_EQ(KeyboardLastScanCode(), ScanEsc | ScanBreakBit);
  // Paused: a press does not reach the program, a release does; a key SDL cannot name is nothing.
  KeyInboxEvent(inbox, 0x1C, true, true);
  KeyInboxEvent(inbox, 0x1C, false, true);
  KeyInboxEvent(inbox, 0, true, false);
  KeyInboxPostAt(inbox, 3000, &record);
  EXPECT_EQ(record.keys, (std::vector<InputKey>{{1000, 0x01}, {2000, 0x81}, {3000, 0x9C}}));
}

TEST(InputLog, AReplayPostsEachKeyAtTheFirstForegroundTickNotEarlierThanItsTime) {
  // The program polls the keyboard port every 0.25 ms and notes when it first sees each change.
  std::vector<std::pair<uint64_t, uint8_t>> seen;
  auto program = [&seen] {
    uint8_t last = 0;
    while (MachineNowNs() < 20 * NsPerMs) {
      uint8_t code = InPort8(PortKeyboardData);
      if (code != last) seen.push_back({MachineNowNs(), code});
      last = code;
      ChargeNs(250'000);
    }
    return 0;
  };
  HeadlessOptions options;
  options.keys = {{3 * NsPerMs + 1, ScanEsc}, {3 * NsPerMs + 2, ScanEsc | ScanBreakBit}, {9 * NsPerMs, 0x1C}};
  HeadlessResult r = RunHeadless(options, program, [] { return 0; });
  ASSERT_TRUE(r.error.empty()) << r.error;
  // The foreground ticks come a millisecond of machine time apart: the first two keys land together
  // at the tick after 3 ms, the third at the 9 ms tick itself.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_GT(seen[0].first, 3 * NsPerMs);
  EXPECT_LE(seen[0].first, 4 * NsPerMs + 250'000);
  EXPECT_EQ(seen[0].second, ScanEsc | ScanBreakBit);
  EXPECT_EQ(seen[1].second, 0x1C);
  EXPECT_GE(seen[1].first, 9 * NsPerMs);
  EXPECT_LE(seen[1].first, 9 * NsPerMs + 1'250'000);
}

TEST(InputLog, CaptureReplayRefusesAnswerAndEscBesideIt) {
  TempDir dir;
  std::ofstream(dir.path / "run.log") << "zendel-input 1\nanswer 2\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--replay", "run.log", "--answer", "3"},
        std::vector<std::string>{"--esc", "10", "--replay", "run.log"}}) {
    CaptureRun r = RunCapture(args, dir.path);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("--replay gives the answer and the keys"), std::string::npos) << r.err;
  }
  std::ofstream(dir.path / "bad.log") << "zendel-input 1\nanswer 2\nkey 1 zz\n";
  CaptureRun r = RunCapture({"--replay", "bad.log", "--stop-at", "10"}, dir.path);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "zendel-capture: bad.log: line 3: the scan code is not two hexadecimal digits\n");
}

}  // namespace
