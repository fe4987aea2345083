// The machine's stream as 16-bit samples: every level rounded to the nearest step, halves away from
// zero, and clamped, in the wide conversion of a stretch as in its tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/machine_time.h"
#include "core/sound.h"

namespace {

struct Tap : MachineHost {
  std::vector<int16_t> stereo;
  void OnAudio(const int16_t* s, size_t frames) override { stereo.insert(stereo.end(), s, s + frames * 2); }
};

// Plays the given levels, one per sample, left and right in turn.
struct Levels : SoundSource {
  std::vector<float> values;
  size_t next = 0;
  void Render(float* out, size_t frames) override {
    for (size_t i = 0; i < 2 * frames; ++i) out[i] += values[next++ % values.size()];
  }
};

int16_t Expected(float v) {
  const float s = std::clamp(v * 32767.0f, -32768.0f, 32767.0f);
  return static_cast<int16_t>(s < 0 ? s - 0.5f : s + 0.5f);
}

TEST(SoundToPcm, RoundsHalvesAwayFromZeroAndClamps) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> values = {0.0f, -0.0f, 1.0f,  -1.0f,  1.0001f, -1.0001f,
                               2.0f, -2.0f, 1e10f, -1e10f, inf,     -inf};
  for (float k : {0.0f, 1.0f, 2.0f, 100.0f, 32766.0f, 32767.0f}) {
    // Next to the halves between steps, on both sides of zero.
    for (float d : {0.49f, 0.5f, 0.51f}) {
      values.push_back((k + d) / 32767.0f);
      values.push_back(-(k + d) / 32767.0f);
    }
  }
  for (uint64_t frames : {uint64_t{37}, uint64_t{1}, uint64_t{1000}}) {
    Tap tap;
    MachineTimeInit(&tap);
    SoundInit();
    Levels levels;
    levels.values = values;
    AttachSoundSource(&levels);
    // The frames in one stretch: eight samples at a time, then the rest.
    SoundHandOver(frames * NsPerSecond / HostAudioRateHz + 1);
    DetachSoundSource(&levels);
    ASSERT_EQ(tap.stereo.size(), 2 * frames);
    for (size_t i = 0; i < tap.stereo.size(); ++i)
      EXPECT_EQ(tap.stereo[i], Expected(values[i % values.size()]))
          << "sample " << i << " of " << frames << ", level " << values[i % values.size()];
  }
}

}  // namespace
