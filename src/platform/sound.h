// Sound output of the machine: devices render into the host's stream in time order.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t HostAudioRateHz = 44100;

// A sound device. Render adds `frames` stereo frames (left, right interleaved,
// full scale 1.0) at HostAudioRateHz to out; the machine calls it in time order,
// always up to the moment of the next register access or interrupt.
struct SoundSource {
  virtual ~SoundSource() = default;
  virtual void Render(float* stereoAccumulate, size_t frames) = 0;
};

void AttachSoundSource(SoundSource* source);
void DetachSoundSource(SoundSource* source);
// A device calls this before it changes state: the machine renders every
// source up to the current machine time first, so the change lands on the exact sample.
void SoundCatchUp();
// Host output frames rendered so far.
uint64_t SoundFramesRendered();
