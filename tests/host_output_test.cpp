// The hosts' output files: nothing appears under the real name until it is complete, every failure is
// seen; and the real-time hosts' underrun accounting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "host/output_file.h"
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
  // Meanwhile the old file is untouched and the new bytes sit beside it, with the same extension last.
  EXPECT_EQ(ReadFile(target), "the older file");
  ASSERT_EQ(Names(dir.path).size(), 2u);
  EXPECT_EQ(std::filesystem::path(out.path).extension(), ".wav");
  EXPECT_EQ(std::filesystem::path(out.path).parent_path(), dir.path);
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
  EXPECT_EQ(std::filesystem::path(out.path).parent_path(), dir.path / "real");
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
  EXPECT_EQ(std::filesystem::path(out.path).extension(), ".mp4");
  EXPECT_FALSE(std::filesystem::exists(target));
  {
    std::ofstream child(out.path, std::ios::binary | std::ios::trunc);
    child << "encoded";
  }
  ASSERT_TRUE(OutputCommit(out));
  EXPECT_EQ(ReadFile(target), "encoded");
  EXPECT_EQ(Names(dir.path), std::vector<std::string>{"v.mp4"});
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
