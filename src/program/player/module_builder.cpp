// Builds MOD files in memory in the layout the loader reads.
#include "player/module_builder.h"

#include <cstdio>

namespace {
// Assembles a module as bytes in file order: title, sample headers, song length and order table,
// optional signature, patterns, then sample data. SetCell fills the patterns beforehand, and Build
// only reads the fields, so it can be called repeatedly. Header words go out high byte first, as
// the loader reads them.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
}  // namespace

// The sample number is split over two bytes: sample 31, period 428, effect 12, parameter 64 become
// 11h, ACh, FCh, 40h. Rows run 0..63 and channels 0..3; skipped patterns are added zeroed.
void ModuleBuilder::SetCell(int pattern, int row, int channel, int sample, int period, int effect,
                            int parameter) {
  while (static_cast<int>(patterns.size()) <= pattern) patterns.push_back({});
  uint8_t* b = patterns[static_cast<size_t>(pattern)].data() + row * 16 + channel * 4;
  b[0] = static_cast<uint8_t>((sample & 0xF0) | ((period >> 8) & 0x0F));
  b[1] = static_cast<uint8_t>(period);
  b[2] = static_cast<uint8_t>(((sample & 0x0F) << 4) | (effect & 0x0F));
  b[3] = static_cast<uint8_t>(parameter);
}

std::vector<uint8_t> ModuleBuilder::Build() const {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < 20; ++i) out.push_back(i < title.size() ? static_cast<uint8_t>(title[i]) : 0);
  size_t count = signature.empty() ? 15 : 31;
  for (size_t i = 0; i < count; ++i) {
    const BuiltSample& s = samples[i];
    for (size_t k = 0; k < 22; ++k) out.push_back(k < s.name.size() ? static_cast<uint8_t>(s.name[k]) : 0);
    // A set lengthWords lets the header claim a length that differs from the data written.
    uint32_t words =
        s.lengthWords >= 0 ? static_cast<uint32_t>(s.lengthWords) : static_cast<uint32_t>(s.data.size() / 2);
    Put16(out, words);
    out.push_back(s.finetune);
    out.push_back(s.volume);
    Put16(out, s.loopStart);
    Put16(out, s.loopLength);
  }
  out.push_back(songLength);
  out.push_back(restart);
  out.insert(out.end(), order.begin(), order.end());
  if (!signature.empty())
    for (size_t i = 0; i < 4; ++i)
      out.push_back(i < signature.size() ? static_cast<uint8_t>(signature[i]) : ' ');
  // The loader expects sample data after as many patterns as the highest order entry plus one, so
  // the count here should match that.
  for (const auto& p : patterns) out.insert(out.end(), p.begin(), p.end());
  for (size_t i = 0; i < count; ++i)
    for (int8_t v : samples[i].data) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// The period must not be 0. An odd one has the longer half negative: 5 gives two high bytes, then
// three low.
std::vector<int8_t> SquareWave(size_t n, size_t period, int8_t amplitude) {
  std::vector<int8_t> d(n);
  for (size_t i = 0; i < n; ++i)
    d[i] = (i % period) < period / 2 ? amplitude : static_cast<int8_t>(-amplitude);
  return d;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing comes first in the test, so the file is closed even after a short write, and a failed
  // close counts as failure.
  return std::fclose(f) == 0 && ok;
}
