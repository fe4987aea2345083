// SDL audio driver: the device's callback renders the machine's sound and so drives its clock.
#include "host/sdl_audio.h"

#include <SDL.h>

#include <atomic>
#include <cstring>

#include "host/audio_pacing.h"
#include "host_face.h"

namespace {
SDL_AudioDeviceID Device = 0;
bool SubsystemUp = false;
std::atomic<bool> Held{false};
AudioPacing Pacing;

void AudioCallback(void*, Uint8* stream, int bytes) {
  size_t frames = static_cast<size_t>(bytes) / 4;
  // Silence while held is still sound delivered on time.
  AudioPacingCallback(Pacing, AudioPacingNowNs(), frames);
  if (Held.load(std::memory_order_relaxed)) {
    std::memset(stream, 0, static_cast<size_t>(bytes));
    return;
  }
  MachineRunAudio(reinterpret_cast<int16_t*>(stream), frames);
}
}  // namespace

bool SdlAudioInit(std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return false;
  }
  SubsystemUp = true;
  return true;
}

bool SdlAudioOpen(int bufferFrames, std::string& error) {
  SDL_AudioSpec want{}, got{};
  want.freq = static_cast<int>(HostAudioRateHz);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = static_cast<Uint16>(bufferFrames);
  want.callback = AudioCallback;
  Device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
  if (!Device) error = SDL_GetError();
  // A callback two buffers late finds the device played dry.
  if (Device)
    AudioPacingStart(Pacing, static_cast<uint32_t>(got.freq), 2ll * got.samples * 1'000'000'000 / got.freq);
  return Device != 0;
}

void SdlAudioStart() {
  if (Device) SDL_PauseAudioDevice(Device, 0);
}

void SdlAudioHold(bool held) {
  Held = held;
}

void SdlAudioClose() {
  if (Device) SDL_CloseAudioDevice(Device);
  Device = 0;
  Held = false;
  if (SubsystemUp) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  SubsystemUp = false;
}

const AudioPacing& SdlAudioPacing() {
  return Pacing;
}
