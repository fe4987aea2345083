// SDL audio driver: the device's callback plays a live host's ring.
#include "host/sdl_audio.h"

#include <SDL.h>

#include "host_face.h"

namespace {
SDL_AudioDeviceID Device = 0;
bool SubsystemUp = false;

void AudioCallback(void* userdata, Uint8* stream, int bytes) {
  LiveSoundTake(*static_cast<LiveSound*>(userdata), reinterpret_cast<int16_t*>(stream),
                static_cast<size_t>(bytes) / 4, LiveSteadyNowNs());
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

bool SdlAudioOpen(LiveSound& sound, int bufferFrames, std::string& error) {
  SDL_AudioSpec want{}, got{};
  want.freq = static_cast<int>(HostAudioRateHz);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = static_cast<Uint16>(bufferFrames);
  want.callback = AudioCallback;
  want.userdata = &sound;
  // The stream is the machine's own: SDL converts to the device's format, not the other way round.
  Device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
  if (!Device) {
    error = SDL_GetError();
    return false;
  }
  LiveSoundInit(sound, got.samples ? got.samples : static_cast<uint32_t>(bufferFrames));
  SDL_AudioDeviceID device = Device;
  sound.startDevice = [device] { SDL_PauseAudioDevice(device, 0); };
  return true;
}

void SdlAudioClose() {
  if (Device) SDL_CloseAudioDevice(Device);
  Device = 0;
  if (SubsystemUp) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  SubsystemUp = false;
}
