// Sound output: sources rendered in time order into the host stream (WAV or audio device).
#include "platform/sound.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/machine_time.h"
#include "platform/rebuild.h"

SoundState Sound;
std::atomic<float> OutputGain{1.0f};

namespace {
constexpr size_t HeadlessChunkFrames = 4096;

int16_t ToPcm(float v) {
  float s = v * 32767.0f;
  s = std::clamp(s, -32768.0f, 32767.0f);
  return static_cast<int16_t>(s < 0 ? s - 0.5f : s + 0.5f);
}

// ToPcm over a buffer. GCC will not vectorise the scalar form under its default rules
// for floating-point traps, so SSE2 does eight samples at once with the same
// operations: clamp, add a half of the sample's sign, truncate.
void ToPcmBuffer(const float* in, int16_t* out, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(32767.0f), low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
  const __m128 half = _mm_set1_ps(0.5f), sign = _mm_set1_ps(-0.0f), zero = _mm_setzero_ps();
  auto round = [&](__m128 v) {
    __m128 s = _mm_min_ps(_mm_max_ps(_mm_mul_ps(v, scale), low), high);
    __m128 h = _mm_xor_ps(half, _mm_and_ps(_mm_cmplt_ps(s, zero), sign));
    return _mm_cvttps_epi32(_mm_add_ps(s, h));
  };
  for (; i + 8 <= n; i += 8) {
    __m128i a = round(_mm_loadu_ps(in + i)), b = round(_mm_loadu_ps(in + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
  }
#endif
  for (; i < n; ++i) out[i] = ToPcm(in[i]);
}
}  // namespace

void SoundInit() {
  Rebuild(Sound);
  OutputGain = 1.0f;
}

void SoundSetOutputGain(float linear) {
  OutputGain = linear;
}

float SoundOutputGain() {
  return OutputGain;
}

void AttachSoundSource(SoundSource* source) {
  std::lock_guard<std::recursive_mutex> guard(MachineLock());
  Sound.sources.push_back(source);
}

void DetachSoundSource(SoundSource* source) {
  std::lock_guard<std::recursive_mutex> guard(MachineLock());
  Sound.sources.erase(std::remove(Sound.sources.begin(), Sound.sources.end(), source), Sound.sources.end());
}

uint64_t SoundFramesRendered() {
  return Sound.framesRendered;
}

void SoundRenderUpTo(uint64_t timeNs, int16_t* rtBuffer, uint64_t rtFirstFrame) {
  // 64-bit arithmetic while the product fits (the first 4.8 days of machine time).
  uint64_t target = timeNs <= ~uint64_t{0} / HostAudioRateHz
                        ? timeNs * HostAudioRateHz / NsPerSecond
                        : static_cast<uint64_t>(static_cast<Uint128>(timeNs) * HostAudioRateHz / NsPerSecond);
  if (rtBuffer && Sound.framesRendered < rtFirstFrame) Sound.framesRendered = rtFirstFrame;
  if (target <= Sound.framesRendered) return;
  size_t n = static_cast<size_t>(target - Sound.framesRendered);
  Sound.mix.assign(n * 2, 0.0f);
  for (SoundSource* s : Sound.sources) s->Render(Sound.mix.data(), n);
  float gain = OutputGain.load(std::memory_order_relaxed);
  if (gain != 1.0f)
    for (float& v : Sound.mix) v *= gain;
  if (rtBuffer) {
    ToPcmBuffer(Sound.mix.data(), rtBuffer + (Sound.framesRendered - rtFirstFrame) * 2, n * 2);
  } else if (MachineClockMode() == ClockMode::Headless) {
    size_t had = Sound.headlessOut.size();
    Sound.headlessOut.resize(had + n * 2);
    ToPcmBuffer(Sound.mix.data(), Sound.headlessOut.data() + had, n * 2);
    if (Sound.headlessOut.size() >= HeadlessChunkFrames * 2) SoundFlushHeadless();
  }
  Sound.framesRendered = target;
}

void SoundFlushHeadless() {
  if (Sound.headlessOut.empty()) return;
  if (MachineHost* host = GetMachineHost())
    host->OnAudio(Sound.headlessOut.data(), Sound.headlessOut.size() / 2);
  Sound.headlessOut.clear();
}

void SoundCatchUp() {
  // Real time renders only inside the audio callback, which already runs in order.
  if (MachineClockMode() == ClockMode::Headless) SoundRenderUpTo(MachineNowNs(), nullptr, 0);
}
