// Builds MOD files in memory: test modules, fuzzer seeds and benchmark songs.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct BuiltSample {
  std::string name;  // up to 22 bytes
  std::vector<int8_t> data;
  int32_t lengthWords = -1;  // header length field; -1: data size / 2
  uint8_t finetune = 0;
  uint8_t volume = 64;
  uint16_t loopStart = 0;   // header fields as stored (words in 31-sample files)
  uint16_t loopLength = 1;  // 1 word: no loop
};

struct ModuleBuilder {
  std::string title;
  std::string signature = "M.K.";  // empty: a 15-sample file without a signature
  std::array<BuiltSample, 31> samples{};
  uint8_t songLength = 1;
  uint8_t restart = 127;
  std::array<uint8_t, 128> order{};
  std::vector<std::array<uint8_t, 1024>> patterns;  // written in this order, however many

  // Sets one cell in the file's encoding (sample 0..31, period 0..4095), adding patterns as needed.
  void SetCell(int pattern, int row, int channel, int sample, int period, int effect, int parameter);
  std::vector<uint8_t> Build() const;
};

// A sample of n bytes holding one period of a square wave every `period` bytes.
std::vector<int8_t> SquareWave(size_t n, size_t period, int8_t amplitude = 100);
// Writes bytes to a file; false on failure.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
