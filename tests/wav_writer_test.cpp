// The WAV writer: the header it patches on close, and a failed write reported, not hidden.
#include "host/wav_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Writes through WavOpen, WavAppend and WavClose, then checks the bytes on disk in one test and
// the reported failure in the other. The sizes are checked only after the close, which completes
// the header.
TEST(WavWriterTest, SamplesAreLittleEndianAfterAHeaderWithTheirSize) {
  std::string path = testing::TempDir() + "wav-writer-test.wav";
  WavWriter wav;
  ASSERT_TRUE(WavOpen(wav, path, 44100));
  const int16_t samples[] = {1, -2, 0x1234, -32768};
  // The count is in stereo frames: 2 frames are 4 samples, or 8 bytes.
  WavAppend(wav, samples, 2);
  ASSERT_TRUE(WavClose(wav));
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  ASSERT_EQ(bytes.size(), 44u + 8u);
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  EXPECT_EQ(bytes[40], 8);  // data bytes
  // The RIFF size leaves out its own first 8 bytes: 52 - 8 = 44.
  EXPECT_EQ(bytes[4], 36 + 8);
  const std::vector<uint8_t> data(bytes.begin() + 44, bytes.end());
  EXPECT_EQ(data, (std::vector<uint8_t>{0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12, 0x00, 0x80}));
}

TEST(WavWriterTest, AFullDiskMakesTheCloseFail) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  WavWriter wav;
  ASSERT_TRUE(WavOpen(wav, "/dev/full", 44100));
  std::vector<int16_t> second(2 * 44100, 7);
  // Each write to /dev/full fails for lack of space; the test expects that from WavClose, which
  // must still leave the writer closed.
  WavAppend(wav, second.data(), 44100);
  EXPECT_FALSE(WavClose(wav));
  EXPECT_FALSE(WavIsOpen(wav));
}

}  // namespace
