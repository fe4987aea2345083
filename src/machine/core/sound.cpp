// Sound output: sources rendered in time order into the host stream (WAV or audio device).
#include "core/sound.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "core/machine_time.h"
#include "rebuild.h"

SoundState Sound;
float OutputGain = 1.0f;  // outside the record: the host's setting

namespace {
constexpr size_t MixFrames = sizeof(SoundState::mix) / sizeof(float) / 2;
constexpr size_t PendingFrames = sizeof(SoundState::pending) / sizeof(int16_t) / 2;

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
#if defined(__wasm_simd128__)
    // Emscripten's _mm_cvttps_epi32 converts lane by lane in a loop; the values are clamped here,
    // so WebAssembly's saturating truncation gives the same integers.
    return static_cast<__m128i>(wasm_i32x4_trunc_sat_f32x4(static_cast<v128_t>(_mm_add_ps(s, h))));
#else
    return _mm_cvttps_epi32(_mm_add_ps(s, h));
#endif
  };
  for (; i + 8 <= n; i += 8) {
    __m128i a = round(_mm_loadu_ps(in + i)), b = round(_mm_loadu_ps(in + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
  }
  if (i + 2 == n) {
    // One stereo frame, the usual render at the sample rate.
    // Two single loads: the sources have just stored them one by one, and one wide
    // load of two fresh stores would wait for them to reach the cache.
    __m128 v = _mm_unpacklo_ps(_mm_load_ss(in + i), _mm_load_ss(in + i + 1));
    int32_t pair = _mm_cvtsi128_si32(_mm_packs_epi32(round(v), _mm_setzero_si128()));
    std::memcpy(out + i, &pair, sizeof pair);
    return;
  }
#endif
  for (; i < n; ++i) out[i] = ToPcm(in[i]);
}

// Machine times whose host-frame units fit in 64 bits (the first 4.8 days).
constexpr uint64_t MaxUnitsNs = ~uint64_t{0} / HostAudioRateHz;

// The host frames that end at or before timeNs.
uint64_t FramesBefore(uint64_t timeNs) {
  // 64-bit arithmetic while the product fits (the first 4.8 days of machine time).
  return timeNs <= ~uint64_t{0} / HostAudioRateHz
             ? timeNs * HostAudioRateHz / NsPerSecond
             : static_cast<uint64_t>(static_cast<Uint128>(timeNs) * HostAudioRateHz / NsPerSecond);
}

// How far the stream may lag behind what it is owed: a host that streams the sound on (a video
// encoder) gets it in time even while the devices are quiet and their logs do not fill.
constexpr uint64_t MaxOwedNs = SoundMaxOwedNs;

void RenderUpTo(uint64_t timeNs);
void Flush();

void PlainCatchUpChanged() {
  Sound.plainCatchUpBeforeNs = Sound.everySourceTimed ? std::min(Sound.renderOwedByNs, MaxUnitsNs + 1) : 0;
}

void Owe(uint64_t timeNs) {
  if (timeNs > Sound.owedNs) Sound.owedNs = timeNs;
  if (Sound.owedNs >= Sound.renderOwedByNs) {
    RenderUpTo(Sound.owedNs);
    Sound.renderOwedByNs = Sound.owedNs + MaxOwedNs;
    PlainCatchUpChanged();
  }
}

void SourcesChanged() {
  Sound.firstSourceStores = !Sound.sources.empty() && Sound.sources.front()->StoresFirst();
  Sound.everySourceTimed = std::all_of(Sound.sources.begin(), Sound.sources.end(),
                                       [](const SoundSource* s) { return s->KeepsChangeTimes(); });
  PlainCatchUpChanged();
}

// Every source up to timeNs, into the block handed to the host.
void RenderUpTo(uint64_t timeNs) {
  uint64_t target = FramesBefore(timeNs);
  if (Sound.framesRendered >= target) return;
  // What is rendered is owed: so the stream never runs ahead of owedNs, and a change at or after it
  // never lies in a rendered frame.
  if (timeNs > Sound.owedNs) Sound.owedNs = timeNs;
  const float gain = OutputGain;
  // A timer interrupt at the sample rate renders a frame or two at a time: fixed
  // buffers, and the samples go straight to the block handed to the host.
  while (Sound.framesRendered < target) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(target - Sound.framesRendered, MixFrames));
    n = std::min(n, PendingFrames - Sound.pendingFrames);
    size_t source = 0;
    if (Sound.firstSourceStores) {
      // A level stored rather than added to 0.0 differs only where it is -0.0, which every later
      // sum, the gain and the conversion to 16 bits take as 0.0.
      Sound.sources[source++]->RenderFirst(Sound.mix, n);
    } else if (n == 1) {
      Sound.mix[0] = Sound.mix[1] = 0.0f;  // the usual case: plain stores, not a string instruction
    } else {
      std::fill_n(Sound.mix, 2 * n, 0.0f);
    }
    for (; source < Sound.sources.size(); ++source) Sound.sources[source]->Render(Sound.mix, n);
    if (gain != 1.0f)
      for (size_t k = 0; k < 2 * n; ++k) Sound.mix[k] *= gain;
    ToPcmBuffer(Sound.mix, Sound.pending + Sound.pendingFrames * 2, n * 2);
    Sound.pendingFrames += n;
    Sound.framesRendered += n;  // a source's next stretch starts here
    if (Sound.pendingFrames == PendingFrames) Flush();
  }
}

// Hands the block over.
void Flush() {
  if (Sound.pendingFrames == 0) return;
  if (MachineHost* host = GetMachineHost()) host->OnAudio(Sound.pending, Sound.pendingFrames);
  Sound.pendingFrames = 0;
}
}  // namespace

void SoundSource::RenderFirst(float* stereo, size_t frames) {
  std::fill_n(stereo, 2 * frames, 0.0f);
  Render(stereo, frames);
}

void SoundInit() {
  Rebuild(Sound);
  OutputGain = 1.0f;
}

void SoundSetOutputGain(float linear) {
  // The frames already due keep the gain they were due with.
  SoundRenderOwed();
  OutputGain = linear;
}

float SoundOutputGain() {
  return OutputGain;
}

void AttachSoundSource(SoundSource* source) {
  SoundRenderOwed();  // without the new source
  Sound.sources.push_back(source);
  SourcesChanged();
}

void DetachSoundSource(SoundSource* source) {
  SoundRenderOwed();  // with the source still there
  Sound.sources.erase(std::remove(Sound.sources.begin(), Sound.sources.end(), source), Sound.sources.end());
  SourcesChanged();
}

uint64_t SoundFramesRendered() {
  return Sound.framesRendered;
}

namespace {
// SoundCatchUpInstant in general: out of line, so that the usual case needs no registers saved.
[[gnu::noinline]] SoundInstant CatchUpInstant(uint64_t now) {
  uint64_t frame = Sound.framesRendered;
  if (Sound.everySourceTimed) {
    Owe(now);
    frame = std::max(frame, FramesBefore(Sound.owedNs));
  } else {
    RenderUpTo(now);
    frame = Sound.framesRendered;
  }
  // The frame is never before the change's, so its time from the frame's start is below
  // SoundFrameUnits, and negative when the frame lies after it; as a difference it holds whatever
  // the time, where the units themselves wrap around 64 bits (after 4.8 days).
  const int64_t into = static_cast<int64_t>(now * HostAudioRateHz - frame * SoundFrameUnits);
  const uint64_t offset = into < 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(into), SoundFrameUnits);
  return {frame, static_cast<uint32_t>(offset)};
}

// The usual change, at a device's sample rate: at or after what is owed, owing nothing to render
// yet, in a frame not rendered. The same as CatchUpInstant, without its general steps.
bool PlainCatchUpInstant(SoundInstant& at) {
  uint64_t now;
  if (!SoundPlainChangeNow(now)) return false;
  const uint64_t units = now * HostAudioRateHz, frame = units / SoundFrameUnits;
  if (frame < Sound.framesRendered) return false;  // not while nothing is rendered past what is owed
  at = {frame, static_cast<uint32_t>(units - frame * SoundFrameUnits)};
  return true;
}
}  // namespace

bool SoundPlainChangeNow(uint64_t& now) {
  now = MachineNowNs();
  // Nothing is rendered past owedNs, and the last render reached within MaxOwedNs of the deadline.
  if (now < Sound.owedNs || now >= Sound.plainCatchUpBeforeNs) return false;
  // Owing up to now renders nothing: the time lies before the render deadline.
  Sound.owedNs = now;
  return true;
}

SoundInstant SoundCatchUpInstant() {
  SoundInstant at;
  if (PlainCatchUpInstant(at)) return at;
  return CatchUpInstant(MachineNowNs());
}

void SoundRenderOwed() {
  if (Sound.everySourceTimed) RenderUpTo(Sound.owedNs);
}

void SoundRenderBeforeEvent(uint64_t timeNs) {
  // An event at the sample rate, as the usual change: every source keeps its times and the deadline
  // is still ahead, so it only owes (the one check stands for both).
  if (timeNs < Sound.plainCatchUpBeforeNs) {
    if (timeNs > Sound.owedNs) Sound.owedNs = timeNs;
    return;
  }
  if (Sound.everySourceTimed) return Owe(timeNs);
  RenderUpTo(timeNs);
}

void SoundHandOver(uint64_t timeNs) {
  RenderUpTo(timeNs);
  Flush();
}

void SoundCatchUp() {
  if (Sound.everySourceTimed) return Owe(MachineNowNs());
  RenderUpTo(MachineNowNs());
}
