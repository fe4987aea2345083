// Sound output: sources rendered in time order into the host stream (WAV or audio device).
#include "platform/sound.h"

#include <algorithm>
#include <atomic>
#include <mutex>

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
    int16_t* out = rtBuffer + (Sound.framesRendered - rtFirstFrame) * 2;
    for (size_t i = 0; i < n * 2; ++i) out[i] = ToPcm(Sound.mix[i]);
  } else if (MachineClockMode() == ClockMode::Headless) {
    size_t had = Sound.headlessOut.size();
    Sound.headlessOut.resize(had + n * 2);
    int16_t* out = Sound.headlessOut.data() + had;
    for (size_t i = 0; i < n * 2; ++i) out[i] = ToPcm(Sound.mix[i]);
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
