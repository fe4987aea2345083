// DOS services: the whole-number syntax, the pending I/O error, files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "driver/run_demo.h"
#include "board/machine.h"
#include "test_support.h"

namespace {

struct ConsoleScript {
  std::string input;
  size_t pos = 0;
  std::string output;
};

void UseConsole(ConsoleScript& s) {
  DosConsole c;
  c.write = [&s](std::string_view t) { s.output += t; };
  c.flush = [] {};
  c.readChar = [&s]() -> int {
    return s.pos < s.input.size() ? static_cast<unsigned char>(s.input[s.pos++]) : EOF;
  };
  SetDosConsole(c);
}

struct NumberCase {
  const char* input;
  int16_t value;
  int error;
  const char* leftOver;  // what the next read sees
};

class NumberSyntax : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberSyntax, ReadsOneWholeNumberAndTheRestOfTheLine) {
  TestMachine machine;
  const NumberCase& c = GetParam();
  ConsoleScript s{c.input, 0, {}};
  UseConsole(s);
  EXPECT_EQ(DosReadInteger(), c.value) << c.input;
  EXPECT_EQ(DosIoResult(), c.error) << c.input;
  EXPECT_EQ(s.input.substr(s.pos), c.leftOver) << c.input;
  SetDosConsole(DosConsole{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, NumberSyntax,
    ::testing::Values(NumberCase{"2\n", 2, 0, ""}, NumberCase{"  \t\n\n 560\nnext", 560, 0, "next"},
                      NumberCase{"+7 trailing words\n", 7, 0, ""}, NumberCase{"-1\n", -1, 0, ""},
                      NumberCase{"$220\n", 0x220, 0, ""}, NumberCase{"$fFff\n", -1, 0, ""},
                      NumberCase{"66080\n", 544, 0, ""},  // only the low 16 bits count
                      NumberCase{"-$10\n", -16, 0, ""}, NumberCase{"x\n", 0, IoInvalidNumber, ""},
                      NumberCase{"12ab\nnext", 0, IoInvalidNumber, "next"},
                      NumberCase{"$\n", 0, IoInvalidNumber, ""}, NumberCase{"-\n", 0, IoInvalidNumber, ""},
                      NumberCase{"", 0, IoInvalidNumber, ""}, NumberCase{"42", 42, 0, ""}),
    [](const ::testing::TestParamInfo<NumberCase>& p) { return "Case" + std::to_string(p.index); });

TEST(PendingError, SkipsConsoleAndFilesUntilQueried) {
  TestMachine machine;
  TempDir dir;
  ConsoleScript s{"oops\n5\n", 0, {}};
  UseConsole(s);
  EXPECT_EQ(DosReadInteger(), 0);
  DosWrite("hidden");
  EXPECT_EQ(DosReadInteger(), 0);  // skipped: the 5 is still unread
  DosFile f;
  DosAssign(f, (dir.path / "a.bin").string());
  DosRewrite(f, 1);  // skipped too: nothing is created
  EXPECT_FALSE(std::filesystem::exists(dir.path / "a.bin"));
  EXPECT_EQ(DosIoResult(), IoInvalidNumber);
  EXPECT_EQ(DosIoResult(), 0);  // the query cleared it
  DosWrite("shown");
  EXPECT_EQ(DosReadInteger(), 5);
  EXPECT_EQ(s.output, "shown");
  SetDosConsole(DosConsole{});
}

TEST(PendingError, MostRecentFailureWins) {
  TestMachine machine;
  TempDir dir;
  DosFile f;
  DosAssign(f, (dir.path / "missing.bin").string());
  DosReset(f, 1);
  EXPECT_EQ(DosIoResult(), IoFileNotFound);
  DosBlockWrite(f, "x", 1);  // not open
  EXPECT_EQ(DosIoResult(), IoFileNotOpen);
}

TEST(Files, CreateWriteReadTruncate) {
  TestMachine machine;
  TempDir dir;
  std::string name = (dir.path / "1234.mod").string();
  {
    std::ofstream old(name);
    old << "an older, longer file that must go";
  }
  DosFile f;
  DosAssign(f, name);
  DosRewrite(f, 1);
  DosBlockWrite(f, "MOD!", 4);
  DosClose(f);
  EXPECT_EQ(DosIoResult(), 0);
  EXPECT_EQ(ReadFile(name), "MOD!");
  DosReset(f, 1);
  char buf[8] = {};
  uint32_t done = 0;
  DosSeek(f, 1);
  DosBlockRead(f, buf, 8, &done);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(std::string(buf, 3), "OD!");
  DosBlockRead(f, buf, 1);  // at the end: a short read without a count is an error
  EXPECT_EQ(DosIoResult(), IoDiskReadError);
  DosRewrite(f, 1);  // re-created empty, left open
  EXPECT_EQ(DosIoResult(), 0);
  EXPECT_EQ(std::filesystem::file_size(name), 0u);
}

TEST(Files, CreateInAMissingFolderFails) {
  TestMachine machine;
  TempDir dir;
  DosFile f;
  DosAssign(f, (dir.path / "no" / "such" / "1234.mod").string());
  DosRewrite(f, 1);
  EXPECT_NE(DosIoResult(), 0);
}

// The module file's name may already be taken by something that is not a file: a symlink to a file
// the user cares about, a FIFO nobody reads, a device. Creating it must neither write through the
// link nor wait, and the program sees a file that cannot be created.
TEST(Files, CreateRefusesSymlinksFifosAndDevicesAndWaitsForNone) {
  TempDir dir;
  TestMachineOptions options;
  options.dosRoot = dir.path.string();
  TestMachine machine(options);
  {
    std::ofstream keep(dir.path / "precious.txt");
    keep << "keep me";
  }
  std::filesystem::create_symlink("precious.txt", dir.path / "1234.mod");
  ASSERT_EQ(mkfifo((dir.path / "fifo.mod").c_str(), 0644), 0);
  for (const char* name : {"1234.mod", "fifo.mod", "/dev/null"}) {
    DosFile f;
    DosAssign(f, name);
    DosRewrite(f, 1);  // returns at once: opened without waiting for a reader
    EXPECT_EQ(DosIoResult(), IoAccessDenied) << name;
    DosBlockWrite(f, "MOD!", 4);
    EXPECT_EQ(DosIoResult(), IoFileNotOpen) << name;
    if (name == std::string("1234.mod")) continue;
    DosReset(f, 1);  // nor read: only a regular file is a DOS file
    EXPECT_EQ(DosIoResult(), IoAccessDenied) << name;
  }
  EXPECT_EQ(ReadFile(dir.path / "precious.txt"), "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "1234.mod"));
  // A symlinked module is still read, as any name the user gives is.
  DosFile f;
  DosAssign(f, "1234.mod");
  DosReset(f, 1);
  EXPECT_EQ(DosIoResult(), 0);
}

// A second name of the module file (a hard link) would be overwritten and emptied through it, as a
// symlink's target would: the file is not created, and the other name keeps its contents.
TEST(Files, CreateRefusesAFileWithASecondName) {
  TempDir dir;
  TestMachineOptions options;
  options.dosRoot = dir.path.string();
  TestMachine machine(options);
  {
    std::ofstream keep(dir.path / "precious.txt");
    keep << "keep me";
  }
  std::filesystem::create_hard_link(dir.path / "precious.txt", dir.path / "1234.mod");
  DosFile f;
  DosAssign(f, "1234.mod");
  DosRewrite(f, 1);
  EXPECT_EQ(DosIoResult(), IoAccessDenied);
  EXPECT_EQ(ReadFile(dir.path / "precious.txt"), "keep me");
  EXPECT_EQ(DosFirstWriteFailure(), "1234.mod");
}

// The module file is locked from its creation until this machine has read it back, and while it is
// emptied, so another program writing, loading and emptying the same file waits for that window.
TEST(Files, AWrittenFileStaysLockedUntilItIsReadBack) {
  TempDir dir;
  TestMachineOptions options;
  options.dosRoot = dir.path.string();
  TestMachine machine(options);
  std::string path = (dir.path / "1234.mod").string();
  // What another program's attempt sees: whether it could take the lock now.
  auto free = [&] {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool got = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) close(fd);
    return got;
  };
  DosFile f;
  DosAssign(f, "1234.mod");
  DosRewrite(f, 1);
  DosBlockWrite(f, "MOD!", 4);
  DosClose(f);
  ASSERT_EQ(DosIoResult(), 0);
  EXPECT_FALSE(free()) << "written, not yet read back";
  DosReset(f, 1);
  char bytes[4];
  DosBlockRead(f, bytes, 4);
  EXPECT_FALSE(free()) << "being read";
  DosClose(f);
  EXPECT_TRUE(free()) << "read back";
  DosRewrite(f, 1);  // the emptying: locked until the machine ends
  EXPECT_FALSE(free()) << "emptied, still open";
  machine.Rebuild();
  EXPECT_TRUE(free()) << "the machine is gone";
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(TimeText, Parses) {
  DosTime t;
  EXPECT_TRUE(ParseDosTime("12:34:56.78", t));
  EXPECT_EQ(t.hundredths, 78);
  EXPECT_TRUE(ParseDosTime("01:02", t));
  EXPECT_EQ(t.minute, 2);
  for (const char* bad : {"", "24:00:00", "12:60", "1:2:3:4", "ab", "12:34:56.", "12::34"})
    EXPECT_FALSE(ParseDosTime(bad, t)) << bad;
}

}  // namespace

// The co-processor as the program's start-up probe and the BIOS equipment list see it.
TEST(Coprocessor, TheProbeAndTheEquipmentListTellAFittedOneFromAnEmptySocket) {
  for (bool fitted : {true, false}) {
    TestMachine machine({.coprocessor = fitted});
    EXPECT_EQ(CoprocessorFitted(), fitted);
    EXPECT_EQ((BiosEquipmentList() & EquipmentCoprocessor) != 0, fitted);
    uint16_t status = 0xFFFF, control = 0xFFFF;
    FpuInit();
    FpuStoreStatus(&status);
    FpuStoreControl(&control);
    EXPECT_EQ(status, fitted ? 0x0000 : 0xFFFF);
    EXPECT_EQ(control, fitted ? 0x037F : 0xFFFF);
  }
}

namespace {

TEST(Console, WhatWasWrittenIsFlushedBeforeAnAnswerIsRead) {
  // With stdout on a pipe, a prompt not flushed would appear only after the answer.
  TestMachine machine;
  std::string events;
  DosConsole c;
  c.write = [&events](std::string_view t) { events += t; };
  c.flush = [&events] { events += "|flush|"; };
  c.readChar = [&events]() -> int {
    events += "|read|";
    return EOF;
  };
  SetDosConsole(c);
  DosWriteLine("1 := 210");
  DosReadInteger();
  SetDosConsole(DosConsole{});
  ASSERT_NE(events.find("|read|"), std::string::npos);
  EXPECT_EQ(events.substr(0, events.find("|read|")), "1 := 210\n|flush|");
}

TEST(Console, TheFirstFileThatCouldNotBeWrittenIsKeptForTheHost) {
  TestMachine machine;
  TempDir dir;
  EXPECT_EQ(DosFirstWriteFailure(), "");
  DosFile f;
  DosAssign(f, (dir.path / "no-such-folder" / "1234.mod").string());
  DosRewrite(f, 1);
  DosIoResult();
  DosFile g;
  DosAssign(g, (dir.path / "other" / "x.bin").string());
  DosRewrite(g, 1);
  DosIoResult();
  EXPECT_EQ(DosFirstWriteFailure(), (dir.path / "no-such-folder" / "1234.mod").string());
}

}  // namespace
