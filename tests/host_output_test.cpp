// The hosts' output files: nothing appears under the real name until it is complete, every failure is
// seen; and the real-time hosts' underrun accounting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "host/output_file.h"
#include "host/output_path.h"
#include "host/png_writer.h"
#include "host/wav_writer.h"
#include "test_support.h"

namespace {

std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

uint32_t Le32(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
         static_cast<uint8_t>(s[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

TEST(OutputFile, AppearsUnderItsNameOnlyWhenCommitted) {
  TempDir dir;
  std::string target = (dir.path / "keep.wav").string();
  {
    std::ofstream old(target);
    old << "the older file";
  }
  OutputFile out;
  ASSERT_TRUE(OutputOpen(out, target));
  ASSERT_TRUE(OutputWrite(out, "new", 3));
  std::fflush(out.file);
  // Meanwhile the old file is untouched and the new bytes sit beside it: in a file without a name where
  // the file system makes one, else under a short name of its own.
  EXPECT_EQ(ReadFile(target), "the older file");
  if (out.unnamed >= 0) {
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"keep.wav"});
  } else {
    ASSERT_EQ(Names(dir.path).size(), 2u);
    EXPECT_EQ(std::filesystem::path(out.path).parent_path(), dir.path);
  }
  ASSERT_TRUE(OutputCommit(out));
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(Names(dir.path), std::vector<std::string>{"keep.wav"});

  // Given up (a failed run, or never committed): the old file stays and nothing else is left.
  ASSERT_TRUE(OutputOpen(out, target));
  OutputWrite(out, "lost", 4);
  OutputDiscard(out);
  {
    OutputFile dropped;
    ASSERT_TRUE(OutputOpen(dropped, target));
    OutputWrite(dropped, "lost too", 8);
  }
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(Names(dir.path), std::vector<std::string>{"keep.wav"});
}

TEST(OutputFile, EveryWayOfFailingIsReportedWithItsReason) {
  TempDir dir;
  struct Case {
    std::string target;
    int error;
  };
  std::filesystem::create_directory(dir.path / "adir");
  for (const Case& c : {Case{"/dev/full", ENOSPC}, Case{(dir.path / "no" / "such.wav").string(), ENOENT},
                        Case{(dir.path / "adir").string(), EISDIR}}) {
    OutputFile out;
    bool ok = OutputOpen(out, c.target);
    // A large write, so that it reaches the device rather than stopping in the stream's buffer.
    std::vector<char> block(1 << 16, 'x');
    ok = ok && OutputWrite(out, block.data(), block.size());
    ok = OutputCommit(out) && ok;
    EXPECT_FALSE(ok) << c.target;
    EXPECT_EQ(out.error, c.error) << c.target;
    EXPECT_EQ(OutputErrorText(out), "cannot write " + c.target + ": " + std::strerror(c.error));
  }
  EXPECT_EQ(Names(dir.path), std::vector<std::string>{"adir"});
}

TEST(OutputFile, WritesThroughSymlinksAndIntoDevicesInPlace) {
  TempDir dir;
  std::filesystem::create_directory(dir.path / "real");
  std::string real = (dir.path / "real" / "out.png").string();
  std::string link = (dir.path / "link.png").string();
  std::filesystem::create_symlink(real, link);
  OutputFile out;
  ASSERT_TRUE(OutputOpen(out, link));
  EXPECT_EQ(out.destination, real);
  OutputWrite(out, "png", 3);
  ASSERT_TRUE(OutputCommit(out));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "png");

  // A device is never renamed over (as root that would replace /dev/null itself).
  ASSERT_TRUE(OutputOpen(out, "/dev/null"));
  EXPECT_TRUE(out.inPlace);
  OutputWrite(out, "gone", 4);
  EXPECT_TRUE(OutputCommit(out));
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(OutputFile, NoReplaceLeavesAnExistingFileAlone) {
  TempDir dir;
  std::string target = (dir.path / "shot.png").string();
  OutputFile out;
  ASSERT_TRUE(OutputOpen(out, target));
  {
    std::ofstream taken(target);  // someone else took the name meanwhile
    taken << "theirs";
  }
  OutputWrite(out, "ours", 4);
  EXPECT_FALSE(OutputCommit(out, true));
  EXPECT_EQ(out.error, EEXIST);
  EXPECT_EQ(ReadFile(target), "theirs");
  EXPECT_EQ(Names(dir.path), std::vector<std::string>{"shot.png"});
}

TEST(OutputFile, ReservesANameForAnotherProcessToWrite) {
  TempDir dir;
  std::string target = (dir.path / "v.mp4").string();
  OutputFile out;
  ASSERT_TRUE(OutputReservePath(out, target));
  EXPECT_EQ(out.file, nullptr);
  EXPECT_FALSE(std::filesystem::exists(target));
  {
    // The child opens childPath; an unnamed file it reaches through the descriptor it is given.
    std::string at = out.childFd >= 0 ? "/proc/self/fd/" + std::to_string(out.childFd) : out.childPath;
    std::ofstream child(at, std::ios::binary | std::ios::trunc);
    child << "encoded";
  }
  ASSERT_TRUE(OutputCommit(out));
  EXPECT_EQ(ReadFile(target), "encoded");
  EXPECT_EQ(Names(dir.path), std::vector<std::string>{"v.mp4"});
}

// A file that replaces another takes its permissions: a private recording stays private.
TEST(OutputFile, AReplacedFileKeepsItsMode) {
  TempDir dir;
  std::vector<uint8_t> rgb(320 * 200 * 3, 9);
  for (mode_t mode : {0600, 0640, 0444}) {
    for (const char* name : {"a.wav", "a.png", "a.txt"}) {
      std::string path = (dir.path / name).string();
      {
        std::ofstream old(path);
        old << "old";
      }
      ASSERT_EQ(chmod(path.c_str(), mode), 0);
      if (name == std::string("a.wav")) {
        WavWriter wav;
        ASSERT_TRUE(WavOpen(wav, path, 44100));
        ASSERT_TRUE(WavClose(wav));
      } else if (name == std::string("a.png")) {
        std::string why;
        ASSERT_TRUE(WritePngRgb(path, rgb.data(), 320, 200, &why)) << why;
      } else {
        OutputFile out;
        ASSERT_TRUE(OutputOpen(out, path));
        OutputWrite(out, "new", 3);
        ASSERT_TRUE(OutputCommit(out));
        EXPECT_EQ(ReadFile(path), "new");
      }
      struct stat st {};
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode) << name;
    }
  }
  EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"a.png", "a.txt", "a.wav"}));
}

// A name as long as the folder allows works, although the file is written elsewhere first; one
// longer is refused by the check made before a run.
TEST(OutputFile, ANameAsLongAsTheFolderAllowsWorks) {
  TempDir dir;
  std::string longest = (dir.path / (std::string(251, 'n') + ".png")).string();
  EXPECT_EQ(CheckOutputPath(longest), "");
  OutputFile out;
  ASSERT_TRUE(OutputOpen(out, longest));
  OutputWrite(out, "png", 3);
  ASSERT_TRUE(OutputCommit(out));
  EXPECT_EQ(ReadFile(longest), "png");
  ASSERT_TRUE(OutputReservePath(out, longest));
  ASSERT_TRUE(OutputCommit(out));
  std::string over = (dir.path / (std::string(252, 'n') + ".png")).string();
  EXPECT_EQ(CheckOutputPath(over), "cannot write " + over + ": " + std::strerror(ENAMETOOLONG));
}

// Two outputs on one file, or an output on an input, whatever the names they are given by.
TEST(OutputPath, OutputsOnOneFileOrOnAnInputAreRefused) {
  TempDir dir;
  std::string a = (dir.path / "a.mod").string();
  {
    std::ofstream mod(a);
    mod << "module";
  }
  std::filesystem::create_symlink("a.mod", dir.path / "link.mod");
  std::filesystem::create_hard_link(a, dir.path / "hard.mod");
  std::filesystem::create_directory(dir.path / "sub");
  std::string fresh = (dir.path / "new.wav").string();
  std::string freshOther = (dir.path / "sub" / ".." / "new.wav").string();
  struct Case {
    const char* name;
    std::vector<NamedFile> outputs;
    std::vector<NamedFile> inputs;
    std::string expected;
  } cases[] = {
      {"one new file twice", {{"--wav", fresh}, {"--trace", freshOther}}, {},
       "cannot write " + freshOther + ": --trace names the same file as --wav"},
      {"the input itself", {{"-o", a}}, {{"the module", a}}, "cannot write " + a + ": it is the module (" + a + ")"},
      {"the input through a symlink", {{"-o", (dir.path / "link.mod").string()}}, {{"the module", a}},
       "cannot write " + (dir.path / "link.mod").string() + ": it is the module (" + a + ")"},
      {"the input under a second name", {{"-o", (dir.path / "hard.mod").string()}}, {{"the module", a}},
       "cannot write " + (dir.path / "hard.mod").string() + ": it is the module (" + a + ")"},
      {"separate files", {{"--wav", fresh}, {"--trace", (dir.path / "t.txt").string()}}, {{"the module", a}}, ""},
      {"a device twice is no file replaced", {{"--wav", "/dev/null"}, {"--trace", "/dev/null"}}, {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckSeparateFiles(c.outputs, c.inputs), c.expected) << c.name;
}

// The header cannot describe more than WavMaxFrames: a file that would hold more ends as a failure
// that names the limit, and nothing appears.
TEST(WavWriter, AFileLongerThanItsHeaderCanSayIsNoSuccess) {
  TempDir dir;
  std::string path = (dir.path / "long.wav").string();
  WavWriter wav;
  ASSERT_TRUE(WavOpen(wav, path, 44100));
  std::vector<int16_t> stereo(2 * 100, 7);
  WavAppend(wav, stereo.data(), 100);
  wav.frames = WavMaxFrames - 50;  // as if 6 h 45 min had gone before
  WavAppend(wav, stereo.data(), 100);
  EXPECT_EQ(wav.frames, WavMaxFrames);
  EXPECT_FALSE(WavClose(wav));
  EXPECT_EQ(wav.out.error, EFBIG);
  EXPECT_EQ(OutputErrorText(wav.out),
            "cannot write " + path + ": a WAV holds at most 6:45:47 of sound at 44100 Hz (4 GiB)");
  EXPECT_EQ(Names(dir.path), std::vector<std::string>{});
}

TEST(WavWriter, HeaderMatchesTheDataAndAFullDiskIsNoSuccess) {
  TempDir dir;
  std::string path = (dir.path / "a.wav").string();
  std::vector<int16_t> stereo(2 * 1000, 1234);
  WavWriter wav;
  ASSERT_TRUE(WavOpen(wav, path, 44100));
  WavAppend(wav, stereo.data(), 1000);
  WavAppend(wav, stereo.data(), 500);
  ASSERT_TRUE(WavClose(wav));
  std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 44u + 1500 * 4);
  EXPECT_EQ(Le32(bytes, 4), 36u + 1500 * 4);
  EXPECT_EQ(Le32(bytes, 40), 1500u * 4);
  EXPECT_EQ(Le32(bytes, 24), 44100u);
  EXPECT_EQ(WavFormatFault(bytes), "") << "the WAV format chunk";

  WavWriter full;
  ASSERT_TRUE(WavOpen(full, "/dev/full", 44100));
  for (int i = 0; i < 100; ++i) WavAppend(full, stereo.data(), 1000);
  EXPECT_FALSE(WavClose(full));
  EXPECT_EQ(full.out.error, ENOSPC);
}

TEST(PngWriter, WritesAnImageAndReportsAFullDisk) {
  TempDir dir;
  // Every pixel its own: a row, a column or a channel out of place shows.
  std::vector<uint8_t> rgb(320 * 200 * 3);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t* p = &rgb[static_cast<size_t>(3 * (320 * y + x))];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x >> 8 | 2 * (y & 1) | 4);
    }
  std::string path = (dir.path / "f.png").string();
  std::string why;
  ASSERT_TRUE(WritePngRgb(path, rgb.data(), 320, 200, &why)) << why;
  std::vector<uint8_t> back;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadPngRgb(path, back, w, h)) << "not an 8-bit RGB PNG";
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  EXPECT_TRUE(back == rgb) << "the PNG's pixels must read back as written";
  EXPECT_FALSE(WritePngRgb("/dev/full", rgb.data(), 320, 200, &why));
  EXPECT_EQ(why, std::string("cannot write /dev/full: ") + std::strerror(ENOSPC));
  EXPECT_FALSE(WritePngRgb((dir.path / "none" / "f.png").string(), rgb.data(), 320, 200, &why));
  EXPECT_NE(why.find("No such file"), std::string::npos) << why;
  EXPECT_EQ(Names(dir.path), std::vector<std::string>{"f.png"});
}

// Callbacks of 512 frames (11.61 ms at 44,100 Hz), tolerance two buffers.
}  // namespace
